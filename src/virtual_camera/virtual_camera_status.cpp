#include "virtual_camera/virtual_camera_status.h"

#include "common/json_values.h"

namespace reeltwine {

// Writes the status as one JSON record whose five keys match the member names, in declaration
// order.
void write_json(json::Writer& writer, VirtualCameraStatus const& status)
{
    write_record(writer, json_field("is_active", status.is_active), json_field("camera_name", status.camera_name),
                 json_field("resolution", status.resolution), json_field("fps", status.fps),
                 json_field("frame_count", status.frame_count));
}

} // namespace reeltwine
