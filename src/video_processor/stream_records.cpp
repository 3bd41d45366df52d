#include "video_processor/stream_records.h"

namespace reeltwine {

void write_json(json::Writer& writer, VideoStreamStatus const& status)
{
    writer.begin_object();
    writer.key("is_playing");
    writer.boolean(status.is_playing);
    writer.key("current_time");
    writer.float64(status.current_time);
    writer.key("duration");
    writer.float64(status.duration);
    writer.key("loop_count");
    writer.unsigned_integer(status.loop_count);
    writer.key("current_loop");
    writer.unsigned_integer(status.current_loop);
    writer.key("buffer_health");
    writer.float32(status.buffer_health);
    writer.key("actual_fps");
    writer.float64(status.actual_fps);
    writer.key("target_fps");
    writer.float64(status.target_fps);
    writer.key("frames_dropped");
    writer.unsigned_integer(status.frames_dropped);
    writer.key("average_processing_time");
    writer.float64(status.average_processing_time);
    writer.end_object();
}

void write_json(json::Writer& writer, PerformanceMetrics const& metrics)
{
    writer.begin_object();
    writer.key("frames_processed");
    writer.unsigned_integer(metrics.frames_processed);
    writer.key("frames_dropped");
    writer.unsigned_integer(metrics.frames_dropped);
    writer.key("average_encode_time");
    writer.float64(metrics.average_encode_time);
    writer.key("average_decode_time");
    writer.float64(metrics.average_decode_time);
    writer.key("current_quality");
    writer.unsigned_integer(metrics.current_quality);
    writer.key("buffer_size");
    writer.unsigned_integer(metrics.buffer_size);
    writer.key("memory_usage");
    writer.unsigned_integer(metrics.memory_usage);
    writer.end_object();
}

} // namespace reeltwine
