#pragma once

#include "camera.h"

#include <memory>

namespace reeltwine::softcam {

class PipewireOutput;

// The camera as a PipeWire camera source, the device browsers and call apps list on a
// PipeWire desktop.
class PipewireCameraOutput final : public FrameOutput {
public:
    // Null when no PipeWire daemon is reachable.
    static std::unique_ptr<PipewireCameraOutput> open(unsigned camera_number, CameraFormat const& format);
    ~PipewireCameraOutput() override;

    // Never waits: a frame no buffer is free for is dropped, and one sent after the
    // daemon went away goes nowhere.
    void write(std::span<std::uint8_t const> bgr) override;

private:
    explicit PipewireCameraOutput(std::unique_ptr<PipewireOutput> node);

    std::unique_ptr<PipewireOutput> m_node;
};

} // namespace reeltwine::softcam
