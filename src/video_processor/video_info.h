#pragma once

#include "common/json_writer.h"

#include <cstdint>
#include <string>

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

} // namespace reeltwine
