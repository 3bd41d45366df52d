#pragma once

#include "common/result.h"

#include <cstdint>
#include <span>
#include <windows.h>

namespace reeltwine::windows_shell {

// An icon made from a 16 x 16 RGBA picture, destroyed with its owner.
class WindowIcon {
public:
    static constexpr int side = 16;

    static Result<WindowIcon> from_rgba(std::span<std::uint8_t const> rgba);
    WindowIcon(WindowIcon&& other) noexcept;
    WindowIcon& operator=(WindowIcon&& other) noexcept;
    WindowIcon(WindowIcon const&) = delete;
    WindowIcon& operator=(WindowIcon const&) = delete;
    ~WindowIcon();

    HICON handle() const { return m_icon; }

private:
    explicit WindowIcon(HICON icon) : m_icon(icon) {}

    HICON m_icon = nullptr;
};

} // namespace reeltwine::windows_shell
