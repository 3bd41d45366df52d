#pragma once

#include "runtime/child_process.h"
#include "runtime/pipe.h"
#include "runtime/scheduler.h"

namespace reeltwine {

// Reads the camera ffmpeg's pictures until its output ends: each is offered to the
// virtual camera and kept as the newest preview frame. Owns the child: the task's end,
// or its abort, kills it if it still runs, and reaps it.
runtime::Task<void> camera_frame_reader_task(runtime::ChildProcess child, runtime::PipeReader output);

} // namespace reeltwine
