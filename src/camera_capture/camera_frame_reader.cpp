#include "camera_capture/camera_frame_reader.h"

#include "camera_capture/camera_capture_state.h"
#include "common/base64.h"
#include "common/output.h"
#include "video_processor/jpeg_frame_cutter.h"
#include "virtual_camera/frame_entry.h"

#include <vector>

namespace reeltwine {

namespace {

constexpr std::size_t read_size = 8192;

enum class OutputEnd { ended, failed };

runtime::Task<OutputEnd> read_frames(runtime::PipeReader& output)
{
    JpegFrameCutter cutter; // bounded: a stream that never completes a picture is dropped
    std::vector<std::uint8_t> buffer(read_size);
    for (;;) {
        auto read = co_await output.read_some(buffer);
        if (read.is_error()) {
            print_err("Failed to read from ffmpeg stdout: " + read.error().message);
            co_return OutputEnd::failed;
        }
        if (*read == 0)
            co_return OutputEnd::ended;
        cutter.append(std::span(buffer).first(*read));
        while (auto frame = cutter.next_frame()) {
            auto sent = co_await send_camera_frame(*frame); // no virtual camera is no concern here
            (void)sent;
            auto text = base64_encode(*frame);
            // Never waits: while a command holds the state this frame is simply not kept.
            if (auto state = camera_capture_state().try_lock())
                (*state)->latest_frame = std::move(text);
        }
    }
}

} // namespace

runtime::Task<void> camera_frame_reader_task(runtime::ChildProcess child, runtime::PipeReader output)
{
    auto end = co_await read_frames(output);
    // After the end of its output ffmpeg may still be closing a recording: let it exit
    // rather than kill it. A stop or a new start aborts this wait, which kills it.
    if (end == OutputEnd::ended) {
        auto exit = co_await child.wait();
        (void)exit;
    }
}

} // namespace reeltwine
