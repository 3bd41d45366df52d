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

} // namespace reeltwine
