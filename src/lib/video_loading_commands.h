#pragma once

#include "common/result.h"
#include "runtime/scheduler.h"
#include "video_processor/video_info.h"

#include <optional>
#include <string>

namespace reeltwine {

// Bodies of the commands that make a file the loaded video or describe it.
runtime::Task<Result<VideoInfo>> load_video_file(std::string file_path);
runtime::Task<Result<std::optional<VideoInfo>>> get_video_info_command();

} // namespace reeltwine
