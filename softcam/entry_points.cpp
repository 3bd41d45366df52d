/*
 * C-callable entry points that create a camera behind an opaque pointer, feed it pictures and
 * delete it.
 */
#include "softcam.h"

#include "camera.h"

#include <new>

SOFTCAM_EXPORT void* scCreateCamera(int width, int height, float framerate)
{
    // The negated comparison also turns away a NaN framerate.
    if (width <= 0 || height <= 0 || !(framerate > 0))
        return nullptr;
    reeltwine::softcam::CameraFormat format{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), framerate};
    try {
        auto outputs = reeltwine::softcam::open_outputs(format);
        // With no output at all, creation fails rather than return a camera that delivers nowhere.
        if (outputs.empty())
            return nullptr;
        return new reeltwine::softcam::Camera(format, std::move(outputs));
    } catch (std::bad_alloc const&) {
        return nullptr; // nothing may escape into the caller
    }
}

SOFTCAM_EXPORT void scSendFrame(void* camera, void const* image_bits)
{
    if (camera && image_bits)
        static_cast<reeltwine::softcam::Camera*>(camera)->deliver(image_bits);
}

SOFTCAM_EXPORT void scDeleteCamera(void* camera)
{
    delete static_cast<reeltwine::softcam::Camera*>(camera);
}
