#pragma once

#include "common/result.h"
#include "runtime/scheduler.h"

namespace reeltwine {

// Downloads the latest driver release, unpacks its DLLs into the driver folder and
// registers them; ends at once when a DLL is already there.
runtime::Task<Result<void>> setup_softcam_driver();

} // namespace reeltwine
