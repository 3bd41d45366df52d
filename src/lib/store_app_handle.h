#pragma once

#include "app_base/app_handle.h"
#include "runtime/scheduler.h"

namespace reeltwine {

// Gives the video processor the application handle it needs to find ffmpeg.
runtime::Task<void> store_app_handle(AppHandle handle);

} // namespace reeltwine
