#pragma once

#include "common/json_writer.h"

#include <cstdint>
#include <string>

namespace reeltwine {

// What the virtual camera commands answer.
struct VirtualCameraStatus {
    bool is_active = false;
    std::string camera_name = "ReelTwine Virtual Camera";
    std::string resolution = "1920x1080"; // width, the letter x, height
    std::uint32_t fps = 30;
    // Frames queued since the last tick, plus the tick count written at each tick.
    std::uint64_t frame_count = 0;
};

// The answer while no camera is stored; built fresh for every such call.
inline VirtualCameraStatus default_virtual_camera_status() { return {}; }

void write_json(json::Writer& writer, VirtualCameraStatus const& status);

} // namespace reeltwine
