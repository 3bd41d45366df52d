/*
 * Builds the softcam manager from the configured driver folder and installs it together with the
 * release URLs and registration program taken from the loaded settings.
 */
#include "lib/native_settings.h"

#include "softcam_manager/softcam_manager.h"

namespace reeltwine {

void install_native_settings(Settings const& settings)
{
    install_softcam_manager(SoftcamManager::in_folder(settings.softcam_dir),
                            SoftcamSetupSettings{
                                .release_api_url = settings.softcam_release_api_url,
                                .release_page_url = settings.softcam_release_page_url,
                                .registration_program = settings.regsvr32_program,
                            });
}

} // namespace reeltwine
