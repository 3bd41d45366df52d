#pragma once

#include "common/result.h"
#include "runtime/scheduler.h"

#include <cstdint>
#include <vector>

namespace reeltwine {

// Hands one JPEG frame to the running virtual camera, the one door every producer uses.
// The frame is consumed whether or not it is queued; a send never waits for the consumer.
runtime::Task<Result<void>> send_camera_frame(std::vector<std::uint8_t> frame);

} // namespace reeltwine
