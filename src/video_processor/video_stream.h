#pragma once

#include "common/result.h"
#include "runtime/scheduler.h"
#include "video_processor/frame_batch.h"

#include <optional>

namespace reeltwine {

// Starts a run of the loaded video unless one is flagged as running (then it answers at
// once and changes nothing). Fails with "No video file loaded" or
// "Failed to locate ffmpeg: {}"; without a stored application handle the program is
// the bare name "ffmpeg".
runtime::Task<Result<void>> start_video_stream();

// The oldest queued batch; none when the queue is empty or busy at this moment.
runtime::Task<Result<std::optional<FrameBatch>>> get_video_frame_batch();

} // namespace reeltwine
