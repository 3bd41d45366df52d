#pragma once

#include "common/result.h"
#include "runtime/scheduler.h"

#include <string>
#include <string_view>

namespace reeltwine {

inline constexpr std::string_view greet_command_name = "greet";

std::string greeting(std::string_view name);

// The table's form of greet; the dispatcher answers greet itself on the calling thread.
runtime::Task<Result<std::string>> greet_task(std::string name);

} // namespace reeltwine
