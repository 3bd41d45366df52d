/*
 * Keeps one start of the virtual camera. start opens a channel, stores its sending end and posts
 * the frame sender task with the receiving end and the shared status. send_frame pushes JPEG
 * frames into that channel, and stop drops the sending end so the task drains and ends. The
 * is_running flag and the status each sit behind their own async mutex and are locked one at a
 * time, never together. The process-wide slot that holds the manager is itself an async mutex.
 */
#include "virtual_camera/virtual_camera_manager.h"

#include "common/output.h"
#include "common/text_format.h"
#include "softcam_manager/softcam_status.h"
#include "virtual_camera/frame_sender.h"

#include <string>
#include <utility>

namespace reeltwine {

namespace {

// Each takes the flag's lock alone and releases it before returning. (GCC 12 mishandles
// a lock guard that lives only inside a co_await expression, so guards get names.)
runtime::Task<bool> read_flag(runtime::AsyncMutex<bool>& flag)
{
    auto guard = co_await flag.lock();
    co_return *guard;
}

runtime::Task<void> set_flag(runtime::AsyncMutex<bool>& flag, bool value)
{
    auto guard = co_await flag.lock();
    *guard = value;
}

// The driver status under a heading such as "[Softcam Status Before Start]:".
runtime::Task<void> print_softcam_status(std::string_view moment)
{
    auto text = co_await softcam_status_text();
    print_out("[Softcam Status " + std::string(moment) + "]:\n" + text);
}

} // namespace

VirtualCameraManager new_virtual_camera_manager(VirtualCameraConfig config)
{
    // The resolution text is width, the letter x, then height, e.g. "1280x720" for a 1280 by 720
    // config.
    VirtualCameraStatus status{
        .is_active = false,
        .camera_name = config.camera_name,
        .resolution = std::to_string(config.width) + "x" + std::to_string(config.height),
        .fps = config.fps,
        .frame_count = 0,
    };
    return VirtualCameraManager{
        .config = std::move(config),
        .status = std::make_shared<runtime::AsyncMutex<VirtualCameraStatus>>(std::move(status)),
        .is_running = std::make_shared<runtime::AsyncMutex<bool>>(false),
        .frame_sender = std::nullopt,
    };
}

runtime::AsyncMutex<std::optional<VirtualCameraManager>>& virtual_camera_manager()
{
    // Deliberately never destroyed: tasks may still use it while the process ends.
    static auto* slot = new runtime::AsyncMutex<std::optional<VirtualCameraManager>>();
    return *slot;
}

runtime::Task<void> VirtualCameraManager::start()
{
    co_await print_softcam_status("Before Start");
    // The driver status is printed even when the camera is already running, before the flag check
    // returns.
    if (co_await read_flag(*is_running))
        co_return;

    auto [sender, receiver] = runtime::make_channel<JpegFrame>();
    frame_sender = std::move(sender);
    // Posted: the task's first steps load the driver and create its camera, which the
    // start must not wait for.
    runtime::post_detached(frame_sender_task(FrameSenderSettings{
                                                 .camera_name = config.camera_name,
                                                 .width = config.width,
                                                 .height = config.height,
                                                 .fps = config.fps,
                                             },
                                             std::move(receiver), status));
    {
        // Marked active only after the task is posted; frame_count is reset so the count covers
        // this start alone.
        auto guard = co_await status->lock();
        guard->is_active = true;
        guard->frame_count = 0;
    }
    co_await set_flag(*is_running, true);
    print_out("Virtual camera started: " + log_text(config.camera_name));
    co_await print_softcam_status("After Start");
}

runtime::Task<void> VirtualCameraManager::stop()
{
    co_await print_softcam_status("Before Stop");
    if (!co_await read_flag(*is_running))
        co_return;

    // Dropping the only sender closes the channel. The task still delivers what was queued and
    // then deletes the camera, so stop does not wait for it.
    frame_sender.reset();
    print_out("Stopping platform-specific virtual camera...");
    {
        auto guard = co_await status->lock();
        // frame_count is left as it is, so a status read after stop still shows the last count.
        guard->is_active = false;
    }
    co_await set_flag(*is_running, false);
    print_out("Virtual camera stopped: " + log_text(config.camera_name));
    co_await print_softcam_status("After Stop");
}

runtime::Task<VirtualCameraStatus> VirtualCameraManager::get_status()
{
    auto guard = co_await status->lock();
    co_return *guard;
}

runtime::Task<Result<void>> VirtualCameraManager::send_frame(JpegFrame frame)
{
    // A manager that was never started, or has been stopped, has no sender and refuses the frame.
    if (!frame_sender)
        co_return Error{"Virtual camera not started - no frame sender available"};
    // A failed send is reported as a closed channel, with the channel's own message appended.
    auto sent = frame_sender->send(std::move(frame));
    if (sent.is_error()) {
        co_return Error{"Failed to send frame to virtual camera: channel closed. This usually means the virtual camera "
                        "process has stopped. Error: " +
                        sent.error().message};
    }
    auto guard = co_await status->lock();
    // Counted only once the frame is in the channel; the sender task also writes its tick count
    // into this field.
    ++guard->frame_count;
    co_return Result<void>{};
}

} // namespace reeltwine
