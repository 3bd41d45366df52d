#include "video_processor/video_info.h"

namespace reeltwine {

void write_json(json::Writer& writer, VideoInfo const& info)
{
    writer.begin_object();
    writer.key("id");
    writer.string(info.id);
    writer.key("filename");
    writer.string(info.filename);
    writer.key("duration");
    writer.float64(info.duration);
    writer.key("width");
    writer.unsigned_integer(info.width);
    writer.key("height");
    writer.unsigned_integer(info.height);
    writer.key("fps");
    writer.float64(info.fps);
    writer.key("format");
    writer.string(info.format);
    writer.end_object();
}

} // namespace reeltwine
