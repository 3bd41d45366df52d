#pragma once

#include <optional>
#include <string>
#include <vector>

namespace reeltwine::platform {

// ffmpeg's input arguments that open the camera the page named, at 640x480 and 30 frames
// a second. Without a device text the first camera ("0") is meant. Never refuses: a name
// no camera has shows up as a capture without frames.
std::vector<std::string> camera_input_args(std::optional<std::string> const& device_text);

} // namespace reeltwine::platform
