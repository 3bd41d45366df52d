#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace reeltwine::runtime::detail {

// The command line whose parse by the C run time (and by CommandLineToArgvW) gives back
// exactly `program` and `arguments`: blanks and quotes are quoted, and backslashes are
// doubled only where they stand before a quote.
std::wstring command_line(std::wstring_view program, std::vector<std::wstring> const& arguments);

} // namespace reeltwine::runtime::detail
