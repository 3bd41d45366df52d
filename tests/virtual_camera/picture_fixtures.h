#pragma once

#include <stb_image_write.h>

#include <cstdint>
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

// Encodes RGB (or grey) samples as a baseline JPEG, 4:2:0 for colour (stb_image_write:
// it builds on every system, where TurboJPEG does not).
inline std::vector<std::uint8_t> jpeg(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> const& samples,
                                      bool grey = false)
{
    std::vector<std::uint8_t> bytes;
    auto append = [](void* context, void* data, int size) {
        auto* begin = static_cast<std::uint8_t*>(data);
        static_cast<std::vector<std::uint8_t>*>(context)->insert(static_cast<std::vector<std::uint8_t>*>(context)->end(),
                                                                 begin, begin + size);
    };
    if (stbi_write_jpg_to_func(append, &bytes, int(width), int(height), grey ? 1 : 3, samples.data(), 85) == 0)
        throw std::runtime_error("stb_image_write could not encode the JPEG");
    return bytes;
}

} // namespace reeltwine::testing
