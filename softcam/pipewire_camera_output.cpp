/*
 * Adapts a PipeWire camera node to the FrameOutput interface: open converts the camera format's
 * fields to ints and connects a node, and write passes each BGR frame's start straight to it.
 */
#include "pipewire_camera_output.h"

#include "pipewire_output.h"

namespace reeltwine::softcam {

std::unique_ptr<PipewireCameraOutput> PipewireCameraOutput::open(unsigned camera_number, CameraFormat const& format)
{
    auto node = PipewireOutput::connect({.camera_number = static_cast<int>(camera_number),
                                         .width = static_cast<int>(format.width),
                                         .height = static_cast<int>(format.height),
                                         .frames_per_second = format.framerate});
    // The connection error's message is dropped; callers see only null.
    if (!node)
        return nullptr;
    return std::unique_ptr<PipewireCameraOutput>(new PipewireCameraOutput(node.release_value()));
}

PipewireCameraOutput::PipewireCameraOutput(std::unique_ptr<PipewireOutput> node) : m_node(std::move(node)) {}

PipewireCameraOutput::~PipewireCameraOutput() = default;

void PipewireCameraOutput::write(std::span<std::uint8_t const> bgr)
{
    // The outcome is ignored, so dropped frames pass silently.
    m_node->send_frame(bgr.data());
}

} // namespace reeltwine::softcam
