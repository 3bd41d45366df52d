#include "camera_capture/camera_capture_state.h"

namespace reeltwine {

runtime::AsyncMutex<CameraCaptureState>& camera_capture_state()
{
    // Deliberately never destroyed: the reader task may still use it while the process ends.
    static auto* state = new runtime::AsyncMutex<CameraCaptureState>();
    return *state;
}

} // namespace reeltwine
