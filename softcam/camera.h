#pragma once

#include "frame_output.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace reeltwine::softcam {

struct CameraFormat {
    std::uint32_t width;
    std::uint32_t height;
    float framerate;

    std::size_t frame_bytes() const { return std::size_t{width} * height * 3; }
};

// One created camera: every picture it is sent goes to each of its outputs in turn.
class Camera {
public:
    Camera(CameraFormat format, std::vector<std::unique_ptr<FrameOutput>> outputs);

    CameraFormat const& format() const { return m_format; }
    void deliver(void const* bgr);

private:
    CameraFormat m_format;
    std::vector<std::unique_ptr<FrameOutput>> m_outputs;
};

// The outputs a new camera gets: a record file when the test environment asks for
// one, else every device that can take it. Empty when there is nowhere to deliver.
std::vector<std::unique_ptr<FrameOutput>> open_outputs(CameraFormat const& format);

} // namespace reeltwine::softcam
