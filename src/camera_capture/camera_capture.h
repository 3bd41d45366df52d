#pragma once

#include "app_base/app_handle.h"
#include "common/result.h"
#include "runtime/scheduler.h"

#include <optional>
#include <string>

namespace reeltwine {

enum class CaptureMode { preview, recording };

// Starts a camera capture with the bundled ffmpeg, replacing the one that runs (its
// reader is aborted, and 800 ms given to the camera to be let go). Errors: the locator's,
// unchanged, or "Failed to spawn ffmpeg at {}: {}".
runtime::Task<Result<void>> spawn_camera_ffmpeg(AppHandle app, std::optional<std::string> device_id, CaptureMode mode);

runtime::Task<Result<void>> start_camera_preview(AppHandle app, std::optional<std::string> device_id);
runtime::Task<Result<void>> stop_camera_preview();
// Base64 of the newest JPEG; "No frame available" before the first one.
runtime::Task<Result<std::string>> get_camera_preview_frame();
// "Already recording" while one runs; the check and the start hold the state together.
runtime::Task<Result<void>> start_camera_recording(AppHandle app, std::optional<std::string> device_id);
// Asks ffmpeg to finish with "q", gives it 1.5 s, then ends the capture and answers the
// recording's path. "Not recording" or "No recording path found".
runtime::Task<Result<std::string>> stop_camera_recording();
// Reading the file the user recorded is this command's job: whatever path is given is read.
runtime::Task<Result<std::string>> get_recorded_video_base64(std::string path);

} // namespace reeltwine
