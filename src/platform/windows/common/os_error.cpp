/*
 * Turns a Windows error number into a one-line UTF-8 text. The text is the system's message
 * trimmed of its line break, or "Unknown error" when the system has none, always followed by the
 * number.
 */
#include "common/os_error.h"

#include "platform/windows/common/wide_text.h"

#include <memory>
#include <windows.h>

namespace reeltwine {

namespace {

struct LocalMemoryRelease {
    void operator()(wchar_t* memory) const { ::LocalFree(memory); }
};

} // namespace

std::string os_error_text(int error_number)
{
    wchar_t* buffer = nullptr;
    DWORD const length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error_number), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // The system allocates the buffer and LocalFree releases it on every return, even when no
    // message came back.
    std::unique_ptr<wchar_t, LocalMemoryRelease> owned(buffer);
    std::wstring_view message(buffer, buffer ? length : 0);
    // The system's messages end in a line break, which has no place inside an error text.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.remove_suffix(1);
    std::string text = message.empty() ? "Unknown error" : utf8_from_wide(message);
    return text + " (os error " + std::to_string(error_number) + ")";
}

} // namespace reeltwine
