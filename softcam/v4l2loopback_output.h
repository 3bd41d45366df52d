#pragma once

#include "camera.h"
#include "picture_layout.h"

#include <memory>
#include <vector>

namespace reeltwine::softcam {

// Feeds the first v4l2loopback device that accepts the camera's size, as YUYV (4:2:2),
// which every V4L2 reader takes. Untested here: no machine that runs the tests can load
// the kernel module.
class V4l2LoopbackOutput final : public FrameOutput {
public:
    // Null when no loopback device is present or none accepts the format.
    static std::unique_ptr<V4l2LoopbackOutput> open(CameraFormat const& format);
    ~V4l2LoopbackOutput() override;

    void write(std::span<std::uint8_t const> bgr) override;

private:
    V4l2LoopbackOutput(int descriptor, PictureLayout const& layout);

    int m_descriptor;
    PictureLayout m_layout;
    BgrConverter m_converter;
    std::vector<std::uint8_t> m_yuyv;
};

} // namespace reeltwine::softcam
