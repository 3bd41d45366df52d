#pragma once

#include <cstdint>
#include <span>

namespace reeltwine::softcam {

// One place a camera's pictures go (a record file, a loopback device, ...).
class FrameOutput {
public:
    virtual ~FrameOutput() = default;
    // One BGR picture of the camera's size; failures are the output's own business.
    virtual void write(std::span<std::uint8_t const> bgr) = 0;
};

} // namespace reeltwine::softcam
