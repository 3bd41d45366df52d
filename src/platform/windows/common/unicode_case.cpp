#include "common/unicode_case.h"

#include "common/unicode_case_table.h"

namespace reeltwine {

// Windows has no ICU of its own that a MinGW build could link: the generated tables.
std::string unicode_lowercase(std::string_view text) { return lowercase_by_table(text); }

std::string unicode_uppercase(std::string_view text) { return uppercase_by_table(text); }

} // namespace reeltwine
