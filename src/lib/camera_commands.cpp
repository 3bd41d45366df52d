/*
 * Runs the virtual camera commands against one shared, lock-guarded slot that holds the current
 * manager. Starting builds and starts a new manager before taking the lock, then swaps it in.
 * Stopping and status queries work on whatever the slot holds while keeping the lock. Frames are
 * Base64-decoded and handed to send_camera_frame.
 */
#include "lib/camera_commands.h"

#include "common/base64.h"
#include "virtual_camera/frame_entry.h"
#include "virtual_camera/virtual_camera_manager.h"

#include <utility>

namespace reeltwine {

runtime::Task<Result<VirtualCameraStatus>> start_virtual_camera(std::optional<VirtualCameraConfig> config)
{
    auto manager = new_virtual_camera_manager(config ? std::move(*config) : default_virtual_camera_config());
    co_await manager.start();
    auto status = co_await manager.get_status();
    {
        // Dropping the manager stored before closes its channel, which ends its frame sender.
        auto slot = co_await virtual_camera_manager().lock();
        *slot = std::move(manager);
    }
    co_return status;
}

runtime::Task<Result<VirtualCameraStatus>> stop_virtual_camera()
{
    auto slot = co_await virtual_camera_manager().lock();
    if (!*slot)
        co_return Error{"Virtual camera not running"};
    // The lock is held across stop, status and reset, so a concurrent start waits rather than
    // swapping the manager mid-way.
    co_await (*slot)->stop();
    auto status = co_await (*slot)->get_status();
    slot->reset();
    co_return status;
}

runtime::Task<Result<VirtualCameraStatus>> get_virtual_camera_status()
{
    auto slot = co_await virtual_camera_manager().lock();
    if (!*slot)
        co_return default_virtual_camera_status();
    auto status = co_await (*slot)->get_status();
    co_return status;
}

runtime::Task<Result<void>> send_frame_to_virtual_camera(std::string frame_data)
{
    auto frame = base64_decode(frame_data);
    if (frame.is_error())
        co_return Error{"Failed to decode frame data: " + frame.error().message};
    auto sent = co_await send_camera_frame(frame.release_value());
    co_return sent;
}

} // namespace reeltwine
