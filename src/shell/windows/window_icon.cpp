/*
 * Builds a 16 x 16 icon from RGBA bytes. The bytes go into a 32-bit top-down section with red and
 * blue swapped, which is combined with an all-zero one-bit mask into an HICON. WindowIcon owns
 * that HICON and destroys it. Moves hand the handle over, so only one WindowIcon ever owns a given
 * handle.
 */
#include "shell/windows/window_icon.h"

#include "platform/windows/hresult_text.h"

#include <cstring>
#include <string>
#include <utility>

namespace reeltwine::windows_shell {

namespace {

// A bitmap handle deleted when it goes: the icon keeps copies of its bitmaps.
class OwnedBitmap {
public:
    explicit OwnedBitmap(HBITMAP bitmap) : m_bitmap(bitmap) {}
    OwnedBitmap(OwnedBitmap const&) = delete;
    OwnedBitmap& operator=(OwnedBitmap const&) = delete;
    ~OwnedBitmap()
    {
        if (m_bitmap)
            ::DeleteObject(m_bitmap);
    }
    HBITMAP get() const { return m_bitmap; }

private:
    HBITMAP m_bitmap;
};

// The system's last error is read when this is called, so it must come right after the failing
// call.
Error system_error(std::string const& what)
{
    return Error{"cannot make the window icon: " + what + ": " +
                 platform::hresult_text(HRESULT_FROM_WIN32(::GetLastError()))};
}

} // namespace

Result<WindowIcon> WindowIcon::from_rgba(std::span<std::uint8_t const> rgba)
{
    constexpr std::size_t pixels = side * side;
    // Only exactly 16 × 16 × 4 = 1024 bytes pass; 1023 or 1025 are refused.
    if (rgba.size() != pixels * 4)
        return Error{"cannot make the window icon: " + std::to_string(rgba.size()) + " bytes are no " +
                     std::to_string(side) + " x " + std::to_string(side) + " RGBA picture"};

    // A top-down 32-bit picture in the system's BGRA order; its alpha is the icon's, so
    // the mask is only there because an icon must have one.
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = side;
    // A negative height makes the first row in memory the top row, matching the RGBA input's
    // order.
    format.bmiHeader.biHeight = -side;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    OwnedBitmap colour(::CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!colour.get() || !bits)
        return system_error("no picture");
    auto* bgra = static_cast<std::uint8_t*>(bits);
    // Bytes 0 and 2 of every pixel swap places, so RGBA 10,20,30,255 becomes 30,20,10,255.
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        bgra[pixel * 4 + 0] = rgba[pixel * 4 + 2];
        bgra[pixel * 4 + 1] = rgba[pixel * 4 + 1];
        bgra[pixel * 4 + 2] = rgba[pixel * 4 + 0];
        bgra[pixel * 4 + 3] = rgba[pixel * 4 + 3];
    }
    ::GdiFlush();
    // One bit per pixel gives 16 × 16 / 8 = 32 bytes, all zero.
    std::uint8_t const no_mask[side * side / 8]{};
    OwnedBitmap mask(::CreateBitmap(side, side, 1, 1, no_mask));
    if (!mask.get())
        return system_error("no mask");

    ICONINFO parts{};
    parts.fIcon = TRUE;
    parts.hbmMask = mask.get();
    parts.hbmColor = colour.get();
    HICON icon = ::CreateIconIndirect(&parts);
    if (!icon)
        return system_error("no icon");
    // The icon keeps its own copies, so both OwnedBitmaps delete their bitmaps on return.
    return WindowIcon(icon);
}

WindowIcon::WindowIcon(WindowIcon&& other) noexcept : m_icon(std::exchange(other.m_icon, nullptr)) {}

WindowIcon& WindowIcon::operator=(WindowIcon&& other) noexcept
{
    // Swapping hands the previous handle to the moved-from value, which destroys it when it goes.
    std::swap(m_icon, other.m_icon);
    return *this;
}

WindowIcon::~WindowIcon()
{
    if (m_icon)
        ::DestroyIcon(m_icon);
}

} // namespace reeltwine::windows_shell
