#pragma once

#include <string_view>

namespace reeltwine::windows_shell {

// A fatal start-up failure: "{message}: {cause}" on standard error, then exit code 101.
[[noreturn]] void fatal(std::string_view message, std::string_view cause);

// The two reports of the window layer, as the Linux window layer words them.
inline constexpr std::string_view application_failure = "error while running the application";
inline constexpr std::string_view setup_failure = "Failed to setup app";

} // namespace reeltwine::windows_shell
