#pragma once

#include <string>
#include <string_view>

namespace reeltwine {

// Full Unicode case mapping of UTF-8 text, independent of any language: one character
// may become several ("ß" upper-cases to "SS", "İ" lower-cases to "i" and a combining
// dot), and a capital sigma at the end of a word lower-cases to the final form "ς".
// Bytes that are not well-formed UTF-8 are kept as they are. ICU does the mapping where
// the system has it, elsewhere the tables built from the Unicode data files
// (unicode_case_table.h).
std::string unicode_lowercase(std::string_view text);
std::string unicode_uppercase(std::string_view text);

} // namespace reeltwine
