#pragma once

#include "common/result.h"

#include <cstdint>
#include <memory>
#include <string>

namespace reeltwine::softcam {

struct CameraNodeSettings {
    int camera_number; // the process's cameras count from 1
    int width;
    int height;
    float frames_per_second;
};

// What became of one frame handed to the node.
enum class FrameOutcome {
    Queued, // converted into a stream buffer and queued for the consumer
    Dropped, // no consumer streams, or every buffer is still in use
    Ended, // the daemon went away: nothing more reaches it
};

// One camera offered as a PipeWire camera source ("Video/Source" node, role "Camera") in
// YUY2 and I420 at the camera's exact size and rate. It runs its own PipeWire thread loop,
// so handing it a frame never waits for the daemon or a consumer.
class PipewireOutput {
public:
    // An error when no PipeWire daemon is reachable or the node cannot be made; the driver
    // library then goes on without this output.
    static Result<std::unique_ptr<PipewireOutput>> connect(CameraNodeSettings const& settings);

    // Removes the node from the daemon before it returns.
    ~PipewireOutput();
    PipewireOutput(PipewireOutput const&) = delete;
    PipewireOutput& operator=(PipewireOutput const&) = delete;

    // `bgr` holds width × height × 3 bytes, rows packed. One caller at a time; a frame met
    // while another is still being converted is dropped.
    FrameOutcome send_frame(std::uint8_t const* bgr);

    std::string const& node_name() const;

    struct Impl;

private:
    explicit PipewireOutput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace reeltwine::softcam
