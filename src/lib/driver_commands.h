#pragma once

#include "common/result.h"
#include "runtime/scheduler.h"

#include <string>
#include <vector>

namespace reeltwine {

// Bodies of the driver and device commands; none takes arguments.
runtime::Task<Result<std::vector<std::string>>> list_video_devices();
runtime::Task<Result<void>> setup_softcam();
runtime::Task<Result<bool>> is_softcam_available();
runtime::Task<Result<std::string>> get_softcam_status();

} // namespace reeltwine
