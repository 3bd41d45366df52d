#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace reeltwine::testing {

struct Bgr {
    std::uint8_t b, g, r;
};

struct Yuv {
    int y, u, v;
};

// BT.601 limited range, the reference libyuv's converters approximate.
inline Yuv bt601_limited(Bgr colour)
{
    double const r = colour.r, g = colour.g, b = colour.b;
    return {static_cast<int>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255)),
            static_cast<int>(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255)),
            static_cast<int>(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255))};
}

// Four colours, one per quadrant (top left, top right, bottom left, bottom right).
inline constexpr Bgr quadrant_colours[4] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {40, 160, 220}};

inline std::vector<std::uint8_t> quadrant_picture(int width, int height)
{
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto const& colour = quadrant_colours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
            auto* pixel = &bgr[(static_cast<std::size_t>(y) * width + x) * 3];
            pixel[0] = colour.b;
            pixel[1] = colour.g;
            pixel[2] = colour.r;
        }
    return bgr;
}

// The centre pixel of a quadrant, read the way a consumer reads a frame: YUY2 rows of
// width × 2 bytes; I420 planes packed, chroma rows of width / 2 (even sizes only).
inline Yuv quadrant_sample(std::string_view format, std::string_view frame, int width, int height, int quadrant)
{
    int const x = (quadrant % 2) * (width / 2) + (width / 4) / 2 * 2; // even: a whole YUY2 pair
    int const y = (quadrant / 2) * (height / 2) + height / 4;
    auto at = [&](std::size_t offset) { return static_cast<int>(static_cast<std::uint8_t>(frame.at(offset))); };
    if (format == "YUY2") {
        std::size_t const pair = static_cast<std::size_t>(y) * width * 2 + static_cast<std::size_t>(x) * 2;
        return {at(pair), at(pair + 1), at(pair + 3)};
    }
    std::size_t const luma = static_cast<std::size_t>(width) * height;
    std::size_t const chroma = static_cast<std::size_t>(y / 2) * (width / 2) + x / 2;
    return {at(static_cast<std::size_t>(y) * width + x), at(luma + chroma), at(luma + luma / 4 + chroma)};
}

} // namespace reeltwine::testing
