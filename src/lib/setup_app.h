#pragma once

#include "app_base/app_handle.h"
#include "common/result.h"

namespace reeltwine {

// The set-up hook, called once on the main thread when the event loop has started:
// hands a copy of the handle to store_app_handle as a detached task and returns at once.
Result<void> setup_app(AppHandle const& app);

} // namespace reeltwine
