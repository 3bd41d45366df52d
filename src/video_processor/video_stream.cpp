/*
 * Starts a background streaming run of the loaded video and hands out the frame batches it queues.
 * The start checks the running flag and the loaded path, finds the program, bumps the run
 * generation and resets the status under the status lock. It then gives the task a VideoStreamRun
 * that holds copies of the file's details and references to the shared records. Fetching a batch
 * only touches the shared frame queue.
 */
#include "video_processor/video_stream.h"

#include "common/output.h"
#include "platform/files.h"
#include "video_processor/ffmpeg_locator.h"
#include "video_processor/video_frame_queue.h"
#include "video_processor/video_processor.h"
#include "video_processor/video_stream_task.h"

namespace reeltwine {

runtime::Task<Result<void>> start_video_stream()
{
    // The processor lock is kept until the coroutine ends, so a second start waits for it and then
    // finds the running flag set.
    auto processor = co_await video_processor().lock();
    if (processor->running->load())
        co_return Result<void>{};
    if (!processor->video_path)
        co_return Error{"No video file loaded"};
    std::string program = "ffmpeg";
    if (processor->app_handle) {
        auto located = locate_ffmpeg(*processor->app_handle);
        if (located.is_error())
            co_return Error{"Failed to locate ffmpeg: " + located.error().message};
        program = located->string();
    }

    std::uint64_t generation = 0;
    {
        auto status = co_await processor->status->write();
        // Bumped under the status lock, so an older task's later writes see it and stay out.
        generation = processor->run_generation->fetch_add(1) + 1;
        processor->running->store(true);
        status->is_playing = true;
        status->current_time = 0;
        status->current_loop = 0;
        status->buffer_health = 0;
        status->actual_fps = 0;
    }
    auto const& info = processor->video_info;
    // Without loaded video details the run uses the path's own file name, 30 fps and 1920 by 1080.
    VideoStreamRun run{
        .program = std::move(program),
        .video_path = *processor->video_path,
        .file_name = info ? info->filename : files::utf8_from_path(processor->video_path->filename()),
        .fps = info ? info->fps : 30.0,
        .width = info ? info->width : 1920,
        .height = info ? info->height : 1080,
        .running = processor->running,
        .run_generation = processor->run_generation,
        .generation = generation,
        .status = processor->status,
        .loop_settings = processor->loop_settings,
        .metrics = processor->metrics,
    };
    // A queue held elsewhere at this moment is left uncleared rather than waited for.
    if (auto queue = video_frame_queue().try_lock())
        (*queue)->clear();
    // Printed before the task starts, so that a run that ends at once logs in order.
    print_out("Video streaming started");
    video_stream_task(std::move(run));
    co_return Result<void>{};
}

runtime::Task<Result<std::optional<FrameBatch>>> get_video_frame_batch()
{
    std::optional<FrameBatch> batch;
    // A busy queue reads as empty, so a caller never waits on the streaming task.
    if (auto queue = video_frame_queue().try_lock(); queue && !(*queue)->empty()) {
        batch = std::move((*queue)->front());
        (*queue)->pop_front();
    }
    co_return std::move(batch);
}

} // namespace reeltwine
