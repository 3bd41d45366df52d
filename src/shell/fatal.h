#pragma once

#include <string_view>

namespace reeltwine {

// A fatal failure of a window layer: "{message}: {cause}" on standard error, then exit code 101.
[[noreturn]] void fatal(std::string_view message, std::string_view cause);

// The two reports every window layer makes, worded alike.
inline constexpr std::string_view application_failure = "error while running the application";
inline constexpr std::string_view setup_failure = "Failed to setup app";

} // namespace reeltwine
