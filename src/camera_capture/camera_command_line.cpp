/*
 * Builds the ffmpeg output arguments for camera capture, picks a fresh temporary recording path,
 * and renders an argument list as quoted, comma-separated text. The functions share no state.
 */
#include "camera_capture/camera_command_line.h"

#include "common/text_format.h"
#include "common/uuid.h"

#include <system_error>

namespace reeltwine {

std::vector<std::string> camera_ffmpeg_arguments(std::vector<std::string> input_args,
                                                 std::optional<std::string> const& recording_path)
{
    auto arguments = std::move(input_args);
    if (recording_path) {
        // Output options apply to the file named after them, so the VP9 settings come before the
        // recording path, and the later mjpeg options begin a second output.
        arguments.insert(arguments.end(), {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-color_primaries", "bt709",
                                           "-color_trc", "bt709", "-colorspace", "bt709", "-color_range", "tv", "-b:v",
                                           "2M", "-deadline", "realtime", "-cpu-used", "4", *recording_path});
    }
    // The trailing "-" sends the JPEG stream to standard output.
    arguments.insert(arguments.end(), {"-c:v", "mjpeg", "-q:v", "5", "-f", "image2pipe", "-"});
    return arguments;
}

std::filesystem::path new_recording_path()
{
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    // If no temporary folder is reported, /tmp is used instead of failing.
    if (error)
        folder = "/tmp";
    return folder / ("recording_" + new_uuid_v4() + ".webm");
}

std::string argument_list_text(std::vector<std::string> const& arguments)
{
    std::string text = "[";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The separator goes only between items, so one argument gives ["a"] and none gives [].
        if (i > 0)
            text += ", ";
        text += reeltwine::quoted(arguments[i]);
    }
    return text + "]";
}

} // namespace reeltwine
