// The recording driver library on a machine too busy for the camera's rate: every
// delivery takes 30 ms, longer than the tick period of any rate above 33 fps, and is
// then recorded to camera-1.rec as the recording build does.
#include "record_output.h"

#include <chrono>
#include <memory>
#include <thread>

namespace {

struct SlowCamera {
    reeltwine::softcam::CameraFormat format;
    std::unique_ptr<reeltwine::softcam::RecordOutput> output;
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* scCreateCamera(int width, int height, float framerate)
{
    auto request = reeltwine::softcam::record_request_from_environment();
    if (!request || width <= 0 || height <= 0)
        return nullptr;
    reeltwine::softcam::CameraFormat format{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), framerate};
    auto output = reeltwine::softcam::RecordOutput::open(*request, format, 1);
    return output ? new SlowCamera{format, std::move(output)} : nullptr;
}

extern "C" __attribute__((visibility("default"))) void scSendFrame(void* camera, void const* image_bits)
{
    auto* slow = static_cast<SlowCamera*>(camera);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    slow->output->write({static_cast<std::uint8_t const*>(image_bits), slow->format.frame_bytes()});
}

extern "C" __attribute__((visibility("default"))) void scDeleteCamera(void* camera)
{
    delete static_cast<SlowCamera*>(camera);
}
