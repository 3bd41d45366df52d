/*
 * Playback commands and status queries. Each one locks the global processor first and then one of
 * its shared records. Pause and stop both clear the running flag and mark the status as not
 * playing; stop also rewinds the time and loop counters. The queries copy a record out while the
 * locks are held.
 */
#include "video_processor/playback.h"

#include "video_processor/video_processor.h"

namespace reeltwine {

runtime::Task<Result<void>> pause_video_stream()
{
    auto processor = co_await video_processor().lock();
    // The flag is cleared before the status is written, so a streaming task may end its run before
    // the status shows it stopped.
    processor->running->store(false);
    {
        auto status = co_await processor->status->write();
        status->is_playing = false;
    }
    co_return Result<void>{};
}

runtime::Task<Result<void>> stop_video_stream()
{
    auto processor = co_await video_processor().lock();
    processor->running->store(false);
    {
        auto status = co_await processor->status->write();
        status->is_playing = false;
        status->current_time = 0;
        status->current_loop = 0;
    }
    co_return Result<void>{};
}

runtime::Task<Result<VideoStreamStatus>> get_video_stream_status()
{
    VideoStreamStatus copy;
    {
        auto processor = co_await video_processor().lock();
        auto status = co_await processor->status->read();
        // The copy lets both locks drop at the end of this block, before the coroutine returns.
        copy = *status;
    }
    co_return copy;
}

runtime::Task<Result<void>> set_video_loop_settings(std::uint32_t loop_count, bool auto_start)
{
    auto processor = co_await video_processor().lock();
    // This keeps the settings write lock while it takes the status write lock, so the order of
    // taking them is loop settings first, then status.
    auto settings = co_await processor->loop_settings->write();
    settings->loop_count = loop_count;
    settings->auto_start = auto_start;
    {
        auto status = co_await processor->status->write();
        status->loop_count = loop_count;
    }
    co_return Result<void>{};
}

runtime::Task<Result<PerformanceMetrics>> get_performance_metrics()
{
    PerformanceMetrics copy;
    {
        auto processor = co_await video_processor().lock();
        auto metrics = co_await processor->metrics->read();
        copy = *metrics;
    }
    co_return copy;
}

} // namespace reeltwine
