/*
 * Converts between UTF-16 and UTF-8 with the system converter: the first call measures the result,
 * and the second fills a buffer of that size.
 */
#include "platform/windows/common/wide_text.h"

#include <algorithm>
#include <climits>
#include <windows.h>

namespace reeltwine {

std::string utf8_from_wide(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    // Texts here are messages and paths, far below the converter's int limit.
    int const wide_length = static_cast<int>(std::min<std::size_t>(wide.size(), INT_MAX / 3));
    int const size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, text.data(), size, nullptr, nullptr);
    return text;
}

std::wstring wide_from_utf8(std::string_view text)
{
    if (text.empty())
        return {};
    int const length = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    int const size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
    return wide;
}

} // namespace reeltwine
