#include "virtual_camera/frame_sender.h"

#include "common/output.h"
#include "runtime/timers.h"
#include "virtual_camera/jpeg_conversion.h"
#include "virtual_camera/windows_virtual_camera.h"

#include <chrono>
#include <optional>
#include <string>
#include <variant>

namespace reeltwine {

namespace {

using JpegFrame = std::vector<std::uint8_t>;

// The newest frame taken from the channel and, once converted, its camera picture.
// Converting is the costly part of a tick, so a frame is converted once and the result
// (picture or failure) reused while no newer frame replaces it; the picture's storage
// is reused for the next frame.
class CurrentFrame {
public:
    bool empty() const { return !m_jpeg; }

    void replace(JpegFrame jpeg)
    {
        m_jpeg = std::move(jpeg);
        m_conversion.reset();
    }

    // The BGR picture of the camera's size, or the conversion's failure.
    Result<void> const& convert(std::uint32_t width, std::uint32_t height)
    {
        if (!m_conversion)
            m_conversion.emplace(jpeg_to_camera_frame_into(*m_jpeg, width, height, ChannelOrder::bgr, m_picture));
        return *m_conversion;
    }

    std::vector<std::uint8_t> const& picture() const { return m_picture; }

private:
    std::optional<JpegFrame> m_jpeg;
    std::optional<Result<void>> m_conversion;
    std::vector<std::uint8_t> m_picture;
};

enum class Drain { open, closed };

// Takes every waiting frame, keeping only the newest.
Drain drain_channel(runtime::Receiver<JpegFrame>& frames, CurrentFrame& current)
{
    for (;;) {
        auto received = frames.try_receive();
        if (auto* frame = std::get_if<JpegFrame>(&received)) {
            current.replace(std::move(*frame));
            continue;
        }
        return std::holds_alternative<runtime::ChannelClosed>(received) ? Drain::closed : Drain::open;
    }
}

// Delivers this tick's picture; false once the driver refused one.
bool deliver(WindowsVirtualCamera& camera, CurrentFrame& current, FrameSenderSettings const& settings,
             std::vector<std::uint8_t>& black)
{
    if (current.empty()) {
        if (black.size() != camera.frame_size())
            black.assign(camera.frame_size(), 0);
        auto sent = camera.send_frame(black);
        if (sent.is_error()) {
            print_err("Failed to send black frame to softcam virtual camera: " + sent.error().message);
            return false;
        }
        return true;
    }
    auto const& converted = current.convert(settings.width, settings.height);
    if (converted.is_error()) {
        print_err("Failed to convert JPEG to RGB: " + converted.error().message);
        return true;
    }
    auto sent = camera.send_frame(current.picture());
    if (sent.is_error()) {
        print_err("Failed to send frame to softcam virtual camera: " + sent.error().message);
        return false;
    }
    return true;
}

} // namespace

runtime::Task<void> frame_sender_task(FrameSenderSettings settings, runtime::Receiver<JpegFrame> frames,
                                      std::shared_ptr<runtime::AsyncMutex<VirtualCameraStatus>> status)
{
    print_out("Starting softcam DirectShow virtual camera...");
    WindowsVirtualCamera camera(settings.camera_name, settings.width, settings.height, settings.fps);
    auto started = co_await camera.start();
    if (started.is_error()) {
        print_err("Failed to start softcam virtual camera: " + started.error().message);
        print_err("This will cause the virtual camera channel to close");
        co_return;
    }

    runtime::IntervalTimer timer(std::chrono::milliseconds(1000 / settings.fps));
    CurrentFrame current;
    std::vector<std::uint8_t> black;
    bool camera_usable = true;
    std::uint64_t tick_count = 0;
    for (;;) {
        co_await timer.tick();
        if (drain_channel(frames, current) == Drain::closed)
            break;
        if (camera_usable)
            camera_usable = deliver(camera, current, settings, black);
        if (!camera_usable && tick_count % 30 == 0) {
            print_out("Custom virtual camera unavailable, but keeping channel open. Frame count: " +
                      std::to_string(tick_count));
        }
        ++tick_count;
        if (camera_usable && tick_count % 30 == 0)
            print_out("Sent " + std::to_string(tick_count) + " frames to custom virtual camera");
        auto guard = co_await status->lock();
        guard->frame_count = tick_count;
    }
    co_await camera.release();
}

} // namespace reeltwine
