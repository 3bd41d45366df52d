#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reeltwine::platform {

// A camera as the device listing shows it, with the node that opens it.
struct ListedCamera {
    std::string name; // the friendly name the page shows
    std::string node; // e.g. /dev/video2
};

// The device ffmpeg opens for the page's text: the node of the first listed camera whose
// name is the text, or whose name's part before its first colon is (the page sends that
// part); else /dev/videoN for a number N; else the text unchanged.
std::string v4l2_device_for(std::string_view device_text, std::span<ListedCamera const> cameras);

std::vector<std::string> v4l2_input_args(std::string_view device_text, std::span<ListedCamera const> cameras);

} // namespace reeltwine::platform
