#pragma once

#include "common/result.h"
#include "runtime/scheduler.h"
#include "virtual_camera/virtual_camera_config.h"
#include "virtual_camera/virtual_camera_status.h"

#include <optional>
#include <string>

namespace reeltwine {

// Bodies of the virtual camera commands.

// Builds and starts a manager for `config` (the default one when none) and stores it,
// replacing (and so stopping the frame sender of) any manager stored before.
runtime::Task<Result<VirtualCameraStatus>> start_virtual_camera(std::optional<VirtualCameraConfig> config);
// "Virtual camera not running" when no manager is stored.
runtime::Task<Result<VirtualCameraStatus>> stop_virtual_camera();
// Never fails; the default status while no manager is stored.
runtime::Task<Result<VirtualCameraStatus>> get_virtual_camera_status();
// `frame_data` is the Base64 text of one JPEG picture, handed on undecoded as a picture.
runtime::Task<Result<void>> send_frame_to_virtual_camera(std::string frame_data);

} // namespace reeltwine
