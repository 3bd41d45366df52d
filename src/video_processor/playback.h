#pragma once

#include "common/result.h"
#include "runtime/scheduler.h"
#include "video_processor/stream_records.h"

#include <cstdint>

namespace reeltwine {

// Playback commands of the looping stream. A streaming task notices a cleared running
// flag at its next look and ends its run; these commands never touch ffmpeg.
runtime::Task<Result<void>> pause_video_stream();
runtime::Task<Result<void>> stop_video_stream();
runtime::Task<Result<VideoStreamStatus>> get_video_stream_status();
// The new count applies from the next run; the status shows it at once.
runtime::Task<Result<void>> set_video_loop_settings(std::uint32_t loop_count, bool auto_start);
runtime::Task<Result<PerformanceMetrics>> get_performance_metrics();

} // namespace reeltwine
