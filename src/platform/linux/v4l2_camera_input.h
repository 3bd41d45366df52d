#pragma once

#include "platform/linux/v4l2_devices.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reeltwine::platform {

// The device ffmpeg opens for the page's text: the node of the first listed camera whose
// name is the text, or whose name's part before its first colon is (the page sends that
// part); else /dev/videoN for a number N; else the text unchanged.
std::string v4l2_device_for(std::string_view device_text, std::span<v4l2::CaptureDevice const> cameras);

std::vector<std::string> v4l2_input_args(std::string_view device_text, std::span<v4l2::CaptureDevice const> cameras);

} // namespace reeltwine::platform
