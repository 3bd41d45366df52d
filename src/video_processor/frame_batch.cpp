/*
 * Writes VideoFrame and FrameBatch as JSON records, one field per struct member under that
 * member's own name.
 */
#include "video_processor/frame_batch.h"

#include "common/json_values.h"

namespace reeltwine {

void write_json(json::Writer& writer, VideoFrame const& frame)
{
    // Fields are written in the order listed here.
    write_record(writer, json_field("data", frame.data), json_field("timestamp", frame.timestamp),
                 json_field("width", frame.width), json_field("height", frame.height));
}

void write_json(json::Writer& writer, FrameBatch const& batch)
{
    write_record(writer, json_field("frames", batch.frames), json_field("sequence_id", batch.sequence_id),
                 json_field("total_frames", batch.total_frames));
}

} // namespace reeltwine
