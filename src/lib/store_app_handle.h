#pragma once

#include "runtime/scheduler.h"
#include "shell/app_handle.h"

namespace reeltwine {

// Gives the video processor the application handle it needs to find ffmpeg.
runtime::Task<void> store_app_handle(AppHandle handle);

} // namespace reeltwine
