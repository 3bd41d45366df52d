#include "platform/camera_input.h"

namespace reeltwine::platform {

// DirectShow opens a camera by its friendly name; the text is passed on as it came.
std::vector<std::string> camera_input_args(std::optional<std::string> const& device_text)
{
    return {"-f", "dshow", "-framerate", "30", "-video_size", "640x480", "-i", "video=" + device_text.value_or("0")};
}

} // namespace reeltwine::platform
