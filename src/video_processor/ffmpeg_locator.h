#pragma once

#include "app_base/app_handle.h"
#include "common/result.h"

#include <filesystem>

namespace reeltwine {

// The ffmpeg program bundled in the application's resource folder, looked up afresh on
// every call: "ffmpeg/ffmpeg.exe" inside that folder. Only existence is tested.
Result<std::filesystem::path> locate_ffmpeg(AppHandle const& app);

} // namespace reeltwine
