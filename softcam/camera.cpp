/*
 * A camera keeps its format and outputs and gives each delivered BGR picture to every output in
 * list order. open_outputs numbers cameras from 1 across threads and opens either a record file
 * alone or the live devices.
 */
#include "camera.h"

#include "pipewire_camera_output.h"
#include "record_output.h"
#include "v4l2loopback_output.h"

#include <atomic>

namespace reeltwine::softcam {

Camera::Camera(CameraFormat format, std::vector<std::unique_ptr<FrameOutput>> outputs)
    : m_format(format)
    , m_outputs(std::move(outputs))
{
}

void Camera::deliver(void const* bgr)
{
    // The caller's buffer must hold width × height × 3 bytes, so a 1920x1080 camera reads
    // 6,220,800 bytes.
    std::span picture(static_cast<std::uint8_t const*>(bgr), m_format.frame_bytes());
    for (auto& output : m_outputs)
        output->write(picture);
}

namespace {

std::atomic<unsigned> next_camera_number{1};

} // namespace

std::vector<std::unique_ptr<FrameOutput>> open_outputs(CameraFormat const& format)
{
    // fetch_add returns the old value, so the first camera gets 1; a number is used up even when
    // no output opens.
    auto const number = next_camera_number.fetch_add(1);
    std::vector<std::unique_ptr<FrameOutput>> outputs;
    if (auto request = record_request_from_environment()) {
        // Recording replaces the devices: tests must not reach a real camera.
        if (auto record = RecordOutput::open(*request, format, number))
            outputs.push_back(std::move(record));
        // Returning here even when the record file failed leaves the list empty, so no device is
        // opened in its place.
        return outputs;
    }
    // Desktop apps read cameras through PipeWire; others open V4L2 devices directly.
    if (auto node = PipewireCameraOutput::open(number, format))
        outputs.push_back(std::move(node));
    if (auto loopback = V4l2LoopbackOutput::open(format))
        outputs.push_back(std::move(loopback));
    return outputs;
}

} // namespace reeltwine::softcam
