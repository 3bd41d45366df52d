#pragma once

#include "common/result.h"
#include "video_processor/video_info.h"

#include <filesystem>
#include <string>

namespace reeltwine {

// Describes the file at `path` from its MP4 header: duration and frame rate of its first
// video track; the picture size is always given as 1920 x 1080. `filename` fills the
// `filename` and `format` fields. Reads only the box structure, never media data.
Result<VideoInfo> probe_mp4_video_info(std::filesystem::path const& path, std::string const& filename);

} // namespace reeltwine
