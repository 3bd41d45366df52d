#pragma once

#include "common/result.h"
#include "platform/dynamic_library.h"

namespace reeltwine {

// The three entry points of the driver library.
struct SoftcamFunctions {
    using CreateCamera = void* (*)(int width, int height, float framerate);
    using SendFrame = void (*)(void* camera, void const* image_bits);
    using DeleteCamera = void (*)(void* camera);

    CreateCamera sc_create_camera;
    SendFrame sc_send_frame;
    DeleteCamera sc_delete_camera;
};

// Looks the three up in the order above; the first one missing names itself in the error.
Result<SoftcamFunctions> resolve_softcam_functions(platform::DynamicLibrary const& library);

} // namespace reeltwine
