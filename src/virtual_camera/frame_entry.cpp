#include "virtual_camera/frame_entry.h"

#include "virtual_camera/virtual_camera_manager.h"

namespace reeltwine {

runtime::Task<Result<void>> send_camera_frame(std::vector<std::uint8_t> frame)
{
    // Held to the end: sends are serialised with each other and with a stop.
    auto manager = co_await virtual_camera_manager().lock();
    if (!*manager)
        co_return Error{"Virtual camera not running"};
    auto sent = co_await (*manager)->send_frame(std::move(frame));
    co_return sent;
}

} // namespace reeltwine
