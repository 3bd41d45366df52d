#pragma once

#include "common/result.h"
#include "runtime/scheduler.h"
#include "video_processor/video_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reeltwine {

// Bodies of the commands that make a file the loaded video or describe it.

// A session's file is judged by the name it was uploaded under; any other path by its own.
runtime::Task<Result<VideoInfo>> load_video_file(std::string file_path);
runtime::Task<Result<std::optional<VideoInfo>>> get_video_info_command();
// Save the received file in a complete-file upload session, then load it.
runtime::Task<Result<VideoInfo>> stream_upload_and_load_video(std::string filename, std::vector<std::uint8_t> file_data);
runtime::Task<Result<VideoInfo>> upload_and_load_video(std::string filename, std::string file_data);

} // namespace reeltwine
