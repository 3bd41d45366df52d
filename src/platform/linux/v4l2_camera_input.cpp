/*
 * Turns the camera text a page sends into ffmpeg input arguments for a V4L2 device, matching it
 * against the capture devices listed at call time.
 */
#include "platform/linux/v4l2_camera_input.h"

#include "platform/camera_input.h"

#include <charconv>

namespace reeltwine::platform {

std::string v4l2_device_for(std::string_view device_text, std::span<v4l2::CaptureDevice const> cameras)
{
    for (auto const& camera : cameras) {
        std::string_view name = camera.name;
        if (name == device_text || name.substr(0, name.find(':')) == device_text)
            return camera.node.string();
    }
    unsigned number = 0;
    auto const* end = device_text.data() + device_text.size();
    // Only all-digit text counts: "2" gives /dev/video2, while "2x" or empty text is returned
    // unchanged.
    if (!device_text.empty() && std::from_chars(device_text.data(), end, number).ptr == end)
        return "/dev/video" + std::to_string(number);
    return std::string(device_text);
}

std::vector<std::string> v4l2_input_args(std::string_view device_text, std::span<v4l2::CaptureDevice const> cameras)
{
    return {"-f", "v4l2", "-framerate", "30", "-video_size", "640x480", "-i", v4l2_device_for(device_text, cameras)};
}

std::vector<std::string> camera_input_args(std::optional<std::string> const& device_text)
{
    // Looked up afresh: cameras come and go. A blocking query of each node, as the listing is.
    auto cameras = v4l2::current_capture_devices();
    // With no text, "0" is looked up, which becomes /dev/video0 unless a camera's name matches it
    // first.
    return v4l2_input_args(device_text.value_or("0"), cameras);
}

} // namespace reeltwine::platform
