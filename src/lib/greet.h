/*
 * Names the greet command and declares the function that phrases its greeting.
 */
#pragma once

#include <string>
#include <string_view>

namespace reeltwine {

inline constexpr std::string_view greet_command_name = "greet";

std::string greeting(std::string_view name);

} // namespace reeltwine
