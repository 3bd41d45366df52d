#pragma once

#include "app_base/app_handle.h"
#include "runtime/async_mutex.h"
#include "runtime/async_rwlock.h"
#include "video_processor/stream_records.h"
#include "video_processor/video_info.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace reeltwine {

// The video-file side of the application. The four shared handles are created with the
// processor and never replaced; a streaming task gets its own references to them and
// never takes the processor's lock. Lock order: the processor, then `loop_settings`,
// then `status`; `metrics` and `status` only ever one at a time under the processor.
struct VideoProcessor {
    std::optional<AppHandle> app_handle;
    std::optional<VideoInfo> video_info;
    std::optional<std::filesystem::path> video_path;
    std::shared_ptr<runtime::AsyncRwLock<VideoStreamStatus>> status;
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<runtime::AsyncRwLock<LoopSettings>> loop_settings;
    std::shared_ptr<runtime::AsyncRwLock<PerformanceMetrics>> metrics;
    // Counts the runs started; bumped under the `status` write lock. A streaming task
    // whose run is no longer the newest stops and leaves the records to the newer run.
    std::shared_ptr<std::atomic<std::uint64_t>> run_generation;
};

VideoProcessor new_video_processor();

// The process-wide processor, created on first use and never destroyed.
runtime::AsyncMutex<VideoProcessor>& video_processor();

} // namespace reeltwine
