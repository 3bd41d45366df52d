#include "camera.h"

#include "record_output.h"
#include "v4l2loopback_output.h"

namespace reeltwine::softcam {

Camera::Camera(CameraFormat format, std::vector<std::unique_ptr<FrameOutput>> outputs)
    : m_format(format)
    , m_outputs(std::move(outputs))
{
}

void Camera::deliver(void const* bgr)
{
    std::span picture(static_cast<std::uint8_t const*>(bgr), m_format.frame_bytes());
    for (auto& output : m_outputs)
        output->write(picture);
}

std::vector<std::unique_ptr<FrameOutput>> open_outputs(CameraFormat const& format)
{
    std::vector<std::unique_ptr<FrameOutput>> outputs;
    if (auto request = record_request_from_environment()) {
        // Recording replaces the devices: tests must not reach a real camera.
        if (auto record = RecordOutput::open(*request, format))
            outputs.push_back(std::move(record));
        return outputs;
    }
    if (auto loopback = V4l2LoopbackOutput::open(format))
        outputs.push_back(std::move(loopback));
    return outputs;
}

} // namespace reeltwine::softcam
