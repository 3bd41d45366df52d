/*
 * Adapts the driver and device functions into command bodies: each wraps one call to the softcam
 * or platform layer as a task that returns that call's result.
 */
#include "lib/driver_commands.h"

#include "platform/video_devices.h"
#include "softcam_manager/softcam_manager.h"
#include "softcam_manager/softcam_setup.h"
#include "softcam_manager/softcam_status.h"

namespace reeltwine {

runtime::Task<Result<std::vector<std::string>>> list_video_devices()
{
    // A short blocking scan on the task's own worker.
    co_return platform::list_video_input_devices();
}

runtime::Task<Result<void>> setup_softcam()
{
    co_return co_await setup_softcam_driver();
}

runtime::Task<Result<bool>> is_softcam_available()
{
    co_return co_await check_softcam_available();
}

runtime::Task<Result<std::string>> get_softcam_status()
{
    co_return co_await softcam_status_text();
}

} // namespace reeltwine
