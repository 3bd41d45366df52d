#pragma once

#include <cstdint>
#include <span>

namespace reeltwine {

// Scales a picture of three 8-bit channels per pixel to `target_width` x `target_height`
// into `target` (exactly that many pixels, already allocated). Every byte follows one
// reference arithmetic in 32-bit floats: source position = target position x source
// size / target size (no half-pixel offset), truncated for the top-left neighbour, the
// second neighbour clamped to the last row or column, horizontal then vertical linear
// blend, rounded half away from zero and clamped to 0..255. Both sides must be non-empty.
void scale_bilinear(std::span<std::uint8_t const> source, std::uint32_t source_width, std::uint32_t source_height,
                    std::span<std::uint8_t> target, std::uint32_t target_width, std::uint32_t target_height);

} // namespace reeltwine
