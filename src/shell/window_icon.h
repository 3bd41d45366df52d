#pragma once

#include <cstdint>
#include <span>

namespace reeltwine {

inline constexpr int window_icon_size = 16;

// The default window icon: 16 x 16 pixels of 8-bit RGBA, rows top to bottom.
std::span<std::uint8_t const, window_icon_size * window_icon_size * 4> window_icon_rgba();

} // namespace reeltwine
