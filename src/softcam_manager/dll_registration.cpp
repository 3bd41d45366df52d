/*
 * Runs the configured registration tool on one DLL, reading the tool's path from the shared driver
 * settings under their lock.
 */
#include "softcam_manager/dll_registration.h"

#include "common/output.h"
#include "common/text_format.h"
#include "platform/registration_tool.h"
#include "softcam_manager/softcam_manager.h"

namespace reeltwine {

runtime::Task<Result<void>> register_dll(std::filesystem::path dll)
{
    auto settings = co_await get_softcam_setup_settings();
    auto run = platform::run_registration_tool(settings.registration_program, dll);
    if (run.is_error()) {
        print_out("Warning: DLL registration failed (this might require administrator permissions): " +
                  log_text(run.error().message));
        // A tool that cannot start still returns success, so set-up goes on without registration.
        co_return Result<void>{};
    }
    if (!run->succeeded)
        co_return Error{"Failed to register DLL: " + lossy_utf8(run->standard_error)};
    co_return Result<void>{};
}

} // namespace reeltwine
