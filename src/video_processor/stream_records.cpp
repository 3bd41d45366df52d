/*
 * Writes the stream status and performance records as JSON objects, one field per struct member.
 */
#include "video_processor/stream_records.h"

#include "common/json_values.h"

namespace reeltwine {

void write_json(json::Writer& writer, VideoStreamStatus const& status)
{
    // The keys are string literals and do not follow the member names automatically. Renaming a
    // member leaves its key unchanged, and changing a key changes what a reader of this JSON has
    // to look for.
    write_record(writer, json_field("is_playing", status.is_playing), json_field("current_time", status.current_time),
                 json_field("duration", status.duration), json_field("loop_count", status.loop_count),
                 json_field("current_loop", status.current_loop), json_field("buffer_health", status.buffer_health),
                 json_field("actual_fps", status.actual_fps), json_field("target_fps", status.target_fps),
                 json_field("frames_dropped", status.frames_dropped),
                 json_field("average_processing_time", status.average_processing_time));
}

void write_json(json::Writer& writer, PerformanceMetrics const& metrics)
{
    // Values are written as stored: average_encode_time is in milliseconds, and current_quality is
    // an 8-bit number.
    write_record(writer, json_field("frames_processed", metrics.frames_processed),
                 json_field("frames_dropped", metrics.frames_dropped),
                 json_field("average_encode_time", metrics.average_encode_time),
                 json_field("average_decode_time", metrics.average_decode_time),
                 json_field("current_quality", metrics.current_quality), json_field("buffer_size", metrics.buffer_size),
                 json_field("memory_usage", metrics.memory_usage));
}

} // namespace reeltwine
