#pragma once

#include "common/result.h"
#include "runtime/scheduler.h"

#include <filesystem>

namespace reeltwine {

// Registers one driver DLL with the configured tool and waits for it on this thread.
// A tool that cannot be started only prints a warning; a non-zero exit is
// "Failed to register DLL: {its standard error}".
runtime::Task<Result<void>> register_dll(std::filesystem::path dll);

} // namespace reeltwine
