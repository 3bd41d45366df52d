#pragma once

#include "common/result.h"
#include "runtime/async_mutex.h"
#include "runtime/channel.h"
#include "virtual_camera/virtual_camera_config.h"
#include "virtual_camera/virtual_camera_status.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace reeltwine {

// The complete bytes of one JPEG picture, moved (never copied) on its way to the camera.
using JpegFrame = std::vector<std::uint8_t>;

// One start of the virtual camera. The status is shared with this start's frame sender
// task; `frame_sender` is the only sending end of `frame_channel`, so dropping it (stop,
// or dropping the manager) closes the channel and ends the task at its next tick.
struct VirtualCameraManager {
    VirtualCameraConfig config;
    std::shared_ptr<runtime::AsyncMutex<VirtualCameraStatus>> status;
    std::shared_ptr<runtime::AsyncMutex<bool>> is_running;
    std::optional<runtime::Sender<JpegFrame>> frame_sender;

    // Opens the channel and launches the frame sender; a started manager is left as it is.
    runtime::Task<void> start();
    runtime::Task<void> stop();
    runtime::Task<VirtualCameraStatus> get_status();
    // Queues the frame without waiting for the consumer; the frame is consumed either way.
    runtime::Task<Result<void>> send_frame(JpegFrame frame);
};

VirtualCameraManager new_virtual_camera_manager(VirtualCameraConfig config);

// The process-wide slot for the one started manager, created on first use.
runtime::AsyncMutex<std::optional<VirtualCameraManager>>& virtual_camera_manager();

} // namespace reeltwine
