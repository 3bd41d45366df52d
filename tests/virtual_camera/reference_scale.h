#pragma once
// The per-pixel scaling arithmetic as it is defined, written plainly: the scaler's separable,
// cached form must give the same bytes. Compile its users with -ffp-contract=off, as the
// scaler is: a fused multiply-add would round differently.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace reeltwine::testing {

inline std::vector<std::uint8_t> reference_scale(std::vector<std::uint8_t> const& source, std::uint32_t sw, std::uint32_t sh,
                                                 std::uint32_t tw, std::uint32_t th)
{
    std::vector<std::uint8_t> out(std::size_t{tw} * th * 3);
    for (std::uint32_t y = 0; y < th; ++y) {
        for (std::uint32_t x = 0; x < tw; ++x) {
            float sy = static_cast<float>(y) * static_cast<float>(sh) / static_cast<float>(th);
            float sx = static_cast<float>(x) * static_cast<float>(sw) / static_cast<float>(tw);
            auto y0 = static_cast<std::uint32_t>(sy);
            auto x0 = static_cast<std::uint32_t>(sx);
            float fy = sy - static_cast<float>(y0);
            float fx = sx - static_cast<float>(x0);
            std::uint32_t ya = std::min(y0, sh - 1), yb = std::min(y0 + 1, sh - 1);
            std::uint32_t xa = std::min(x0, sw - 1), xb = std::min(x0 + 1, sw - 1);
            for (int c = 0; c < 3; ++c) {
                auto p = [&](std::uint32_t col, std::uint32_t row) {
                    return static_cast<float>(source[(std::size_t{row} * sw + col) * 3 + c]);
                };
                float top = p(xa, ya) * (1 - fx) + p(xb, ya) * fx;
                float bottom = p(xa, yb) * (1 - fx) + p(xb, yb) * fx;
                float v = top * (1 - fy) + bottom * fy;
                out[(std::size_t{y} * tw + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
            }
        }
    }
    return out;
}

} // namespace reeltwine::testing
