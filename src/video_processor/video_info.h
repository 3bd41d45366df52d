#pragma once

#include "common/json_writer.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace reeltwine {

// The description of one loaded video, as the page shows it.
struct VideoInfo {
    std::string id;
    std::string filename;
    double duration = 0; // seconds
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double fps = 0;
    std::string format; // a display text
};

void write_json(json::Writer& writer, VideoInfo const& info);

// The record as log lines show it: VideoInfo { id: "…", …, fps: 30.0, format: "…" }.
std::string debug_text(VideoInfo const& info);

// A description guessed from the file size alone, with a new id; `extension` is lower-cased.
VideoInfo estimate_video_info_from_size(std::string filename, std::uint64_t size, std::string_view extension);

} // namespace reeltwine
