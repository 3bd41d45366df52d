/*
 * Launches the handle-storing task detached and reports success without waiting for it to run.
 */
#include "lib/setup_app.h"

#include "lib/store_app_handle.h"

namespace reeltwine {

Result<void> setup_app(AppHandle const& app)
{
    runtime::spawn_detached(store_app_handle(app));
    return {};
}

} // namespace reeltwine
