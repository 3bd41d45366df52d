/*
 * Builds a plain-text report of the softcam driver: whether it is available, the DLL's path, and
 * whether that file exists, followed by a status line. A failed path lookup adds its own line
 * instead of failing the report.
 */
#include "softcam_manager/softcam_status.h"

#include "common/text_format.h"
#include "platform/files.h"
#include "softcam_manager/softcam_manager.h"

namespace reeltwine {

runtime::Task<std::string> softcam_status_text()
{
    bool available = co_await check_softcam_available();
    std::string text = "Softcam Available: " + std::string(available ? "true" : "false") + "\n";
    auto path = co_await get_softcam_dll_path();
    if (path.has_value()) {
        text += "DLL Path: " + reeltwine::quoted(files::utf8_from_path(*path)) + "\n";
        text += "DLL Exists: " + std::string(path_exists(*path) ? "true" : "false") + "\n";
    } else {
        text += "DLL Path Error: " + path.error().message + "\n";
    }
    // The status line depends only on the availability check, not on the file test above, so the
    // two lines can disagree.
    text += available ? "Status: Ready to use\n" : "Status: Not available - run setup_softcam to install\n";
    co_return text;
}

} // namespace reeltwine
