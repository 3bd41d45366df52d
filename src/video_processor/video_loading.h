#pragma once

#include "common/result.h"
#include "runtime/scheduler.h"
#include "video_processor/video_info.h"

#include <optional>
#include <string>

namespace reeltwine {

// Makes the file at `path` the loaded video, described by an estimate from its size.
// A file saved under a temporary name comes with `received_name`, the name it was
// uploaded under: that name is the video's file name and its extension tells the format.
// Otherwise the path's last component and extension do. Holds the processor's lock for
// the whole load; a failure changes nothing.
runtime::Task<Result<VideoInfo>> load_video_from_path(std::string path, std::optional<std::string> received_name = std::nullopt);

// Makes a file received from the page the loaded video: `path` is where it was saved,
// `filename` the name it came with, which judges the format; mp4, mov and m4v files are
// described from their MP4 header where it can be read.
runtime::Task<Result<VideoInfo>> load_video_with_mp4_probe(std::string path, std::string filename);

// A copy of the loaded video's description, or none before the first load.
runtime::Task<Result<std::optional<VideoInfo>>> get_video_info();

} // namespace reeltwine
