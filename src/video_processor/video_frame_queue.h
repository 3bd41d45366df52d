#pragma once

#include "runtime/async_mutex.h"
#include "video_processor/frame_batch.h"

#include <cstddef>
#include <deque>

namespace reeltwine {

// The streaming task appends at the back and never lets it hold more than this.
inline constexpr std::size_t video_frame_queue_capacity = 30;

// The only road of frames to the page: created on first use and never destroyed.
// Only the streaming task waits for its lock; everyone else tries it.
runtime::AsyncMutex<std::deque<FrameBatch>>& video_frame_queue();

} // namespace reeltwine
