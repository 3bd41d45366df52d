/*
 * Checks that utf8_from_wide turns UTF-16 text into UTF-8, replacing a surrogate that lacks its
 * partner, and that os_error_text gives the system's own message for a code followed by that code
 * in decimal.
 */
#include "common/os_error.h"
#include "platform/windows/common/wide_text.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace reeltwine {
namespace {

TEST(WideText, BecomesUtf8WithUnpairedSurrogatesReplaced)
{
    struct Case {
        std::wstring wide;
        std::string utf8;
    };
    Case const cases[] = {
        {L"", ""},
        {L"plain", "plain"},
        {L"caf\u00e9 \u65e5\u672c", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"},
        {std::wstring{L'a', wchar_t(0xD83D), wchar_t(0xDE00), L'b'}, "a\xf0\x9f\x98\x80" "b"},
        {std::wstring{L'a', wchar_t(0xD800), L'b'}, "a\xef\xbf\xbd" "b"},
        {std::wstring{wchar_t(0xDC00)}, "\xef\xbf\xbd"},
        {std::wstring{L'x', L'\0', L'y'}, std::string("x\0y", 3)},
    };
    for (auto const& [wide, utf8] : cases)
        EXPECT_EQ(utf8_from_wide(wide), utf8);
}

TEST(OsErrorTextOnWindows, TheSystemMessageForTheCode)
{
    // The message table's own text, without its closing line break.
    wchar_t buffer[512];
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        ERROR_ACCESS_DENIED, 0, buffer, 512, nullptr);
    ASSERT_GT(length, 0u);
    std::wstring message(buffer, length);
    // Strips the trailing CR, LF and blanks the system message ends with; if the message were made
    // only of such characters, find_last_not_of would give npos, npos + 1 would wrap to 0, and the
    // whole string would be erased.
    message.erase(message.find_last_not_of(L"\r\n ") + 1);
    EXPECT_EQ(os_error_text(ERROR_ACCESS_DENIED), utf8_from_wide(message) + " (os error 5)");
    EXPECT_EQ(os_error_text(0x7A11E), "Unknown error (os error 499998)");
}

} // namespace
} // namespace reeltwine
