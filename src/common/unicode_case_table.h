#pragma once

#include <string>
#include <string_view>

namespace reeltwine {

// The mappings of unicode_case.h from tables that the build generates from the Unicode
// data files (UnicodeData.txt, SpecialCasing.txt, DerivedCoreProperties.txt), for a
// system without ICU. They give the same text as ICU's language-independent mappings.
std::string lowercase_by_table(std::string_view text);
std::string uppercase_by_table(std::string_view text);

} // namespace reeltwine
