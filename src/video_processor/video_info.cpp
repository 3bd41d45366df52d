#include "video_processor/video_info.h"

#include "common/json_values.h"

namespace reeltwine {

void write_json(json::Writer& writer, VideoInfo const& info)
{
    write_record(writer, json_field("id", info.id), json_field("filename", info.filename), json_field("duration", info.duration),
                 json_field("width", info.width), json_field("height", info.height), json_field("fps", info.fps),
                 json_field("format", info.format));
}

} // namespace reeltwine
