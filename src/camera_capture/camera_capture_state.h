#pragma once

#include "runtime/async_mutex.h"
#include "runtime/pipe.h"
#include "runtime/task_handle.h"

#include <optional>
#include <string>

namespace reeltwine {

// The one camera capture that may run. Never held together with another global's lock;
// the frame reader only ever tries it.
struct CameraCaptureState {
    std::optional<std::string> recording_path;   // the WebM file of the recording in progress
    std::optional<std::string> latest_frame;     // Base64 of the newest JPEG; never emptied
    std::optional<runtime::PipeWriter> ffmpeg_stdin; // how a recording is asked to finish ("q")
    std::optional<runtime::TaskHandle> reader_task;  // stays stored after the task ended by itself
    bool is_recording = false;
};

// Created on first use and never destroyed.
runtime::AsyncMutex<CameraCaptureState>& camera_capture_state();

} // namespace reeltwine
