/*
 * Waits for the video processor's lock, then moves the handle into its app_handle member.
 */
#include "lib/store_app_handle.h"

#include "video_processor/video_processor.h"

namespace reeltwine {

runtime::Task<void> store_app_handle(AppHandle handle)
{
    auto processor = co_await video_processor().lock();
    processor->app_handle = std::move(handle);
}

} // namespace reeltwine
