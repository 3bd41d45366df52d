#pragma once

#include "runtime/scheduler.h"

#include <string>

namespace reeltwine {

// The driver state in three or four lines, each ending in a line feed; never fails.
runtime::Task<std::string> softcam_status_text();

} // namespace reeltwine
