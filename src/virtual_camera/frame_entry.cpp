#include "virtual_camera/frame_entry.h"

namespace reeltwine {

// FIXME: stands in until the camera manager exists: no camera is ever running yet.
runtime::Task<Result<void>> send_camera_frame(std::vector<std::uint8_t> frame)
{
    co_return make_error("Virtual camera not running");
}

} // namespace reeltwine
