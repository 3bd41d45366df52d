#pragma once

#include "common/json_writer.h"

#include <cstdint>

namespace reeltwine {

// What the page polls about the looping stream.
struct VideoStreamStatus {
    bool is_playing = false;
    double current_time = 0; // seconds into the current pass
    double duration = 0;     // of the loaded video, seconds
    std::uint32_t loop_count = 10; // 0: no limit
    std::uint32_t current_loop = 0;
    float buffer_health = 0;
    double actual_fps = 0;
    double target_fps = 30.0;
    std::uint32_t frames_dropped = 0;
    double average_processing_time = 0;
};

struct LoopSettings {
    std::uint32_t loop_count = 10; // passes per run; 0: no limit
    bool auto_start = true;        // kept for the page; nothing on this side reads it
};

struct PerformanceMetrics {
    std::uint64_t frames_processed = 0;
    std::uint64_t frames_dropped = 0;
    double average_encode_time = 0; // milliseconds
    double average_decode_time = 0;
    std::uint8_t current_quality = 80;
    std::uint64_t buffer_size = 0;
    std::uint64_t memory_usage = 0;
};

void write_json(json::Writer& writer, VideoStreamStatus const& status);
void write_json(json::Writer& writer, PerformanceMetrics const& metrics);

} // namespace reeltwine
