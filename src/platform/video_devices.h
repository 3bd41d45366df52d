#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace reeltwine::platform {

// The names of the machine's video input devices in the system's order, duplicates
// kept, unnamed devices left out. No cameras gives an empty list. Blocks the caller.
Result<std::vector<std::string>> list_video_input_devices();

// The device node that opens the first listed device called `name`.
Result<std::filesystem::path> video_device_node(std::string_view name);

} // namespace reeltwine::platform
