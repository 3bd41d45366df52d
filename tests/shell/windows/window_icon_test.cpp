// The window's icon, made in this process and read back from the system's icon object.
#include "shell/windows/window_icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>
#include <windows.h>

namespace reeltwine::windows_shell {
namespace {

constexpr int side = WindowIcon::side;

// Each pixel's colour and opacity tell its place, so a swapped channel, a flipped row or a
// lost alpha shows.
std::vector<std::uint8_t> telling_picture()
{
    std::vector<std::uint8_t> rgba;
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column)
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(row * 16), static_cast<std::uint8_t>(column * 16),
                                     static_cast<std::uint8_t>(200), static_cast<std::uint8_t>(255 - row)});
    }
    return rgba;
}

// The icon's colour picture as RGBA rows, top to bottom.
std::vector<std::uint8_t> rgba_of(HICON icon)
{
    ICONINFO parts{};
    if (!::GetIconInfo(icon, &parts))
        return {};
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = side;
    format.bmiHeader.biHeight = -side;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgra(side * side * 4);
    HDC screen = ::GetDC(nullptr);
    int const rows = ::GetDIBits(screen, parts.hbmColor, 0, side, bgra.data(), &format, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    ::DeleteObject(parts.hbmColor);
    ::DeleteObject(parts.hbmMask);
    if (rows != side)
        return {};
    for (std::size_t pixel = 0; pixel < bgra.size(); pixel += 4)
        std::swap(bgra[pixel], bgra[pixel + 2]);
    return bgra;
}

TEST(WindowIcon, ShowsThePictureWithItsOpacityAndRefusesAnotherSize)
{
    auto const picture = telling_picture();
    auto icon = WindowIcon::from_rgba(picture);
    ASSERT_TRUE(icon.has_value()) << icon.error().message;
    EXPECT_EQ(rgba_of(icon->handle()), picture);

    auto too_small = WindowIcon::from_rgba(std::span(picture).first(picture.size() - 4));
    ASSERT_TRUE(too_small.is_error());
    EXPECT_EQ(too_small.error().message, "cannot make the window icon: 1020 bytes are no 16 x 16 RGBA picture");
}

} // namespace
} // namespace reeltwine::windows_shell
