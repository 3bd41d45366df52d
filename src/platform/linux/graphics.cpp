/*
 * Looks for a renderD entry in /dev/dri; a missing or unreadable folder counts as no GPU.
 */
#include "platform/graphics.h"

#include <filesystem>
#include <system_error>

namespace reeltwine::platform {

bool has_gpu_renderer()
{
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/dev/dri", error), end; !error && entry != end;
         entry.increment(error)) {
        // Only render nodes count; card nodes alone do not.
        if (entry->path().filename().string().starts_with("renderD"))
            return true;
    }
    return false;
}

} // namespace reeltwine::platform
