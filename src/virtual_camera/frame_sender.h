#pragma once

#include "runtime/async_mutex.h"
#include "runtime/channel.h"
#include "virtual_camera/virtual_camera_status.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace reeltwine {

// What one start hands its frame sender: the camera's name (for log lines only), its
// picture size and its rate (1 to 1000).
struct FrameSenderSettings {
    std::string camera_name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t fps;
};

// Creates the driver camera, then on every tick of 1000 / fps ms delivers the newest
// JPEG frame from the channel as a BGR picture (black until the first frame, the last
// one again while no newer arrives) and writes the tick count into the status. Ends,
// deleting the camera, once the channel is closed and drained, or at once when the
// camera cannot be created.
runtime::Task<void> frame_sender_task(FrameSenderSettings settings, runtime::Receiver<std::vector<std::uint8_t>> frames,
                                      std::shared_ptr<runtime::AsyncMutex<VirtualCameraStatus>> status);

} // namespace reeltwine
