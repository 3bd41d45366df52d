#pragma once

#include "shell/app_context.h"

#include <functional>

namespace reeltwine {

inline constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;

// Builds the application context on a thread of its own (named "application context
// creation", with an 8 MiB stack) and joins it. Every failure is fatal and ends the
// process with exit code 101: a thread that cannot be started, and a build that fails
// abnormally (its report, then "the generated application context panicked during creation").
ApplicationContext build_context_on_own_thread(std::function<ApplicationContext()> context_thread_main);

} // namespace reeltwine
