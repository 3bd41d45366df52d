#pragma once

#include "common/result.h"

#include <string>
#include <vector>

namespace reeltwine::platform {

// The names of the machine's video input devices in the system's order, duplicates
// kept, unnamed devices left out. No cameras gives an empty list. Blocks the caller.
Result<std::vector<std::string>> list_video_input_devices();

} // namespace reeltwine::platform
