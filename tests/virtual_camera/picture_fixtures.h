#pragma once

#include <turbojpeg.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace reeltwine::testing {

// A binary PPM (or PGM when grey): the simplest lossless format the decoder knows.
inline std::vector<std::uint8_t> netpbm(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> const& samples,
                                        bool grey = false)
{
    auto header = std::string(grey ? "P5" : "P6") + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<std::uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), samples.begin(), samples.end());
    return file;
}

// An RGB picture whose pixels differ in every channel, so scaling and order faults show.
inline std::vector<std::uint8_t> pattern(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 0)
{
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* p = &pixels[(std::size_t{y} * width + x) * 3];
            p[0] = static_cast<std::uint8_t>(x * 7 + y * 3 + seed);
            p[1] = static_cast<std::uint8_t>(x * 2 + y * 11 + seed * 5);
            p[2] = static_cast<std::uint8_t>((x ^ y) * 13 + seed * 3);
        }
    }
    return pixels;
}

// Encodes RGB (or grey) samples as a JPEG.
inline std::vector<std::uint8_t> jpeg(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> const& samples,
                                      bool grey = false)
{
    std::unique_ptr<void, int (*)(void*)> encoder(tjInitCompress(), tjDestroy);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(encoder.get(), samples.data(), int(width), 0, int(height), grey ? TJPF_GRAY : TJPF_RGB, &out, &size,
                    grey ? TJSAMP_GRAY : TJSAMP_420, 85, 0) != 0)
        throw std::runtime_error(tjGetErrorStr2(encoder.get()));
    std::vector<std::uint8_t> bytes(out, out + size);
    tjFree(out);
    return bytes;
}

} // namespace reeltwine::testing
