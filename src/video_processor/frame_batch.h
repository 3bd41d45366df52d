#pragma once

#include "common/json_writer.h"

#include <cstdint>
#include <vector>

namespace reeltwine {

// One picture of the looping stream as the page receives it.
struct VideoFrame {
    std::vector<std::uint8_t> data; // one whole JPEG, FF D8 through FF D9
    double timestamp = 0;           // seconds from the start of its pass
    std::uint32_t width = 0;        // of the loaded video, not of the JPEG
    std::uint32_t height = 0;
};

struct FrameBatch {
    std::vector<VideoFrame> frames; // oldest first
    std::uint64_t sequence_id = 0;  // from 0 in every pass
    std::uint64_t total_frames = 0;
};

void write_json(json::Writer& writer, VideoFrame const& frame);
void write_json(json::Writer& writer, FrameBatch const& batch);

} // namespace reeltwine
