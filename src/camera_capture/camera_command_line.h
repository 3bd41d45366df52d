#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace reeltwine {

// ffmpeg's arguments after the camera input: in recording mode a VP9 WebM file at
// `recording_path` first, then always the motion-JPEG stream on standard output.
std::vector<std::string> camera_ffmpeg_arguments(std::vector<std::string> input_args,
                                                 std::optional<std::string> const& recording_path);

// A new "recording_{uuid}.webm" in the temporary folder.
std::filesystem::path new_recording_path();

// An argument list as the log shows it: ["a", "b\\c"].
std::string argument_list_text(std::vector<std::string> const& arguments);

} // namespace reeltwine
