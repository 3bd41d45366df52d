#include "video_processor/video_frame_queue.h"

namespace reeltwine {

runtime::AsyncMutex<std::deque<FrameBatch>>& video_frame_queue()
{
    // Deliberately never destroyed: a streaming task may still use it while the process ends.
    static auto* queue = new runtime::AsyncMutex<std::deque<FrameBatch>>();
    return *queue;
}

} // namespace reeltwine
