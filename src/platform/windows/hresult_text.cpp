/*
 * Formats an HRESULT as the system's message followed by its code in eight upper-case hex digits,
 * or the code alone when the system has no text.
 */
#include "platform/windows/hresult_text.h"

#include "platform/windows/common/wide_text.h"

#include <cstdio>
#include <memory>

namespace reeltwine::platform {

namespace {

struct LocalMemoryRelease {
    void operator()(wchar_t* memory) const { ::LocalFree(memory); }
};

} // namespace

std::string hresult_text(HRESULT result)
{
    char code[16];
    // %08lX pads to eight digits, so 5 prints as "0x00000005"; with "0x" and the closing NUL, 11
    // of the 16 bytes are used.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    wchar_t* buffer = nullptr;
    DWORD const length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // The system allocates the buffer, and this frees it with LocalFree on every return path.
    std::unique_ptr<wchar_t, LocalMemoryRelease> owned(buffer);
    std::wstring_view message(buffer, buffer ? length : 0);
    // The system's messages end in a line break, which has no place inside an error text.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.remove_suffix(1);
    if (message.empty())
        return code;
    return utf8_from_wide(message) + " (" + code + ")";
}

} // namespace reeltwine::platform
