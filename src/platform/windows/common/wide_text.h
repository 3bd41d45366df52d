#pragma once

#include <string>
#include <string_view>

namespace reeltwine {

// The system's UTF-16 as the UTF-8 that every text inside is; an unpaired surrogate
// becomes U+FFFD.
std::string utf8_from_wide(std::wstring_view wide);

// UTF-8 as the system's UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring wide_from_utf8(std::string_view text);

} // namespace reeltwine
