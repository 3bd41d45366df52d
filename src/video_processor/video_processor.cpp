/*
 * Creates the single process-wide VideoProcessor behind an async mutex. Its status, running flag,
 * loop settings, metrics and run generation are held through shared pointers, so anyone holding a
 * copy of one of those pointers can reach that record without the processor lock.
 */
#include "video_processor/video_processor.h"

namespace reeltwine {

VideoProcessor new_video_processor()
{
    // The processor starts with no video loaded, not running, and a run generation of 0.
    return VideoProcessor{
        .app_handle = std::nullopt,
        .video_info = std::nullopt,
        .video_path = std::nullopt,
        .status = std::make_shared<runtime::AsyncRwLock<VideoStreamStatus>>(),
        .running = std::make_shared<std::atomic<bool>>(false),
        .loop_settings = std::make_shared<runtime::AsyncRwLock<LoopSettings>>(),
        .metrics = std::make_shared<runtime::AsyncRwLock<PerformanceMetrics>>(),
        .run_generation = std::make_shared<std::atomic<std::uint64_t>>(0),
    };
}

runtime::AsyncMutex<VideoProcessor>& video_processor()
{
    // Deliberately never destroyed: tasks may still use it while the process ends.
    static auto* processor = new runtime::AsyncMutex<VideoProcessor>(new_video_processor());
    // The processor is created on the first call; initialising a function-local static is
    // thread-safe.
    return *processor;
}

} // namespace reeltwine
