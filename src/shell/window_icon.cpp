/*
 * Hands out the default window icon's pixels from a constant table compiled into the program and
 * kept for its whole run.
 */
#include "shell/window_icon.h"

#include <array>

namespace reeltwine {

std::span<std::uint8_t const, window_icon_size * window_icon_size * 4> window_icon_rgba()
{
    static constexpr std::array<std::uint8_t, window_icon_size * window_icon_size * 4> pixels{
#include "shell/window_icon_pixels.inc"
    };
    return pixels;
}

} // namespace reeltwine
