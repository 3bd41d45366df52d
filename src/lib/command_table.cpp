/*
 * Lists every command the page can call, pairing each name with its body and the arguments decoded
 * for it, and looks names up in that list. The table is built on first use into a function-local
 * static, so it is created once even when several threads reach it together. find_command scans it
 * in order and returns the first row whose name matches.
 */
#include "lib/command_table.h"

#include "camera_capture/camera_capture.h"
#include "lib/camera_commands.h"
#include "lib/driver_commands.h"
#include "lib/greet.h"
#include "lib/upload_commands.h"
#include "lib/video_loading_commands.h"
#include "video_processor/playback.h"
#include "video_processor/video_stream.h"

#include <vector>

namespace reeltwine {

namespace {

using namespace arguments;

// Each command(...) row captures its body and argument descriptors in a runner that decodes the
// arguments, awaits the body and encodes the outcome as the answer.
std::vector<CommandEntry> build_command_table()
{
    // The greet row carries no runner because dispatch_command answers greet itself, so its run
    // must never be invoked. Each row lists its argument descriptors in the order of the body's
    // parameters, keyed by the names the page sends. AppArg reads nothing from JSON. A ByteArray
    // argument takes bytes that came attached beside the text instead of copying them.
    return {
        // Template command: answered by the dispatcher itself on the calling thread.
        CommandEntry{greet_command_name, nullptr},

        // Virtual camera.
        command("start_virtual_camera", &start_virtual_camera, Arg<VirtualCameraConfigArg>{"config"}),
        command("stop_virtual_camera", &stop_virtual_camera),
        command("get_virtual_camera_status", &get_virtual_camera_status),
        command("send_frame_to_virtual_camera", &send_frame_to_virtual_camera, Arg<Text>{"frameData"}),

        // Video file playback.
        command("pause_video_stream", &pause_video_stream),
        command("stop_video_stream", &stop_video_stream),
        command("get_video_stream_status", &get_video_stream_status),
        command("set_video_loop_settings", &set_video_loop_settings, Arg<U32>{"loopCount"}, Arg<Boolean>{"autoStart"}),
        command("get_performance_metrics", &get_performance_metrics),

        // Loading a video file and describing it.
        command("load_video_file", &load_video_file, Arg<Text>{"filePath"}),
        command("get_video_info", &get_video_info_command),
        command("stream_upload_and_load_video", &stream_upload_and_load_video, Arg<Text>{"filename"}, Arg<ByteArray>{"fileData"}),
        command("upload_and_load_video", &upload_and_load_video, Arg<Text>{"filename"}, Arg<Text>{"fileData"}),

        // The looping stream and its frames for the page.
        command("start_video_stream", &start_video_stream),
        command("get_video_frame_batch", &get_video_frame_batch),

        // Uploads, whole or in chunks.
        command("start_stream_upload", &start_stream_upload, Arg<Text>{"filename"}, Arg<U64>{"fileSize"}, Arg<U64>{"chunkSize"}),
        command("upload_chunk_stream", &upload_chunk_stream, Arg<RecordKind<ChunkUploadRequest>>{"request"}),
        command("upload_complete_file_stream", &upload_complete_file_stream, Arg<Text>{"filename"}, Arg<ByteArray>{"fileData"}),
        command("get_upload_progress", &get_upload_progress, Arg<Text>{"uploadId"}),
        command("start_video_upload", &start_video_upload, Arg<Text>{"filename"}, Arg<U64>{"totalChunks"}),
        command("upload_video_chunk", &upload_video_chunk, Arg<RecordKind<UploadRequest>>{"uploadRequest"}),
        command("upload_complete_video_file", &upload_complete_video_file, Arg<Text>{"filename"}, Arg<Text>{"fileData"}),
        command("get_upload_status", &get_upload_status, Arg<Text>{"uploadId"}),
        command("cleanup_video_upload", &cleanup_video_upload, Arg<Text>{"uploadId"}),

        // Virtual camera driver and video input devices.
        command("list_video_devices", &list_video_devices),
        command("setup_softcam", &setup_softcam),
        command("is_softcam_available", &is_softcam_available),
        command("get_softcam_status", &get_softcam_status),

        // Camera capture.
        command("start_camera_preview", &start_camera_preview, AppArg{}, Arg<OptionalText>{"deviceId"}),
        command("stop_camera_preview", &stop_camera_preview),
        command("get_camera_preview_frame", &get_camera_preview_frame),
        command("start_camera_recording", &start_camera_recording, AppArg{}, Arg<OptionalText>{"deviceId"}),
        command("stop_camera_recording", &stop_camera_recording),
        command("get_recorded_video_base64", &get_recorded_video_base64, Arg<Text>{"path"}),
    };
}

} // namespace

std::span<CommandEntry const> command_table()
{
    // Built on the first call only; later calls reuse the same vector.
    static std::vector<CommandEntry> const table = build_command_table();
    // The span points into the static vector, so it stays valid after this returns.
    return table;
}

CommandEntry const* find_command(std::string_view name)
{
    // A linear scan over the 35 rows comparing string_views: nothing is allocated, and a
    // duplicated name would resolve to its first row.
    for (auto const& entry : command_table()) {
        if (entry.name == name)
            return &entry;
    }
    // Unknown names, the empty name included, give null, which callers treat as command not found.
    return nullptr;
}

} // namespace reeltwine
