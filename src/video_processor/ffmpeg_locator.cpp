#include "video_processor/ffmpeg_locator.h"

#include "platform/files.h"

#include <system_error>

namespace reeltwine {

Result<std::filesystem::path> locate_ffmpeg(AppHandle const& app)
{
    auto resource_dir = app.resource_dir();
    if (resource_dir.is_error())
        return Error{"resource_dir(): " + resource_dir.error().message};
    auto program = *resource_dir / "ffmpeg" / "ffmpeg.exe";
    std::error_code error;
    // Follows links (the build links the system's ffmpeg here): a dangling one is nothing.
    if (!std::filesystem::exists(std::filesystem::status(program, error)))
        return Error{"bundled ffmpeg.exe not found at " + files::utf8_from_path(program)};
    return program;
}

} // namespace reeltwine
