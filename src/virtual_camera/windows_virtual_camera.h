#pragma once

#include "common/result.h"
#include "platform/dynamic_library.h"
#include "virtual_camera/softcam_functions.h"
#include "runtime/scheduler.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace reeltwine {

// One driver camera and the library that drives it. The library itself stays loaded
// for good. Creating and deleting the camera may block for seconds (a driver waiting on
// a media daemon that does not answer), so those two calls run on a thread of their own.
class WindowsVirtualCamera {
public:
    WindowsVirtualCamera(std::string camera_name, std::uint32_t width, std::uint32_t height, std::uint32_t fps);
    WindowsVirtualCamera(WindowsVirtualCamera const&) = delete;
    WindowsVirtualCamera& operator=(WindowsVirtualCamera const&) = delete;
    // A camera not released by then is deleted without waiting for the driver.
    ~WindowsVirtualCamera();

    // Finds and loads the driver library, then creates the camera.
    runtime::Task<Result<void>> start();

    // Deletes the driver camera, if one was created, and waits until the driver is done.
    runtime::Task<void> release();

    // Hands one BGR picture of frame_size() bytes to the driver; a camera never
    // created takes the picture silently.
    Result<void> send_frame(std::span<std::uint8_t const> picture);

    std::size_t frame_size() const { return m_frame_size; }

    // Loads the library at `path` into `camera` and resolves its three entry points.
    friend Result<void> load_softcam_library(WindowsVirtualCamera& camera, std::filesystem::path const& path);

private:
    // Next to the executable, then the driver manager's path, then the automatic set-up.
    runtime::Task<Result<void>> locate_and_load_softcam();
    // Sets the driver up when it is not available, then loads it from the manager's path.
    runtime::Task<Result<void>> auto_setup_softcam();

    std::optional<void*> m_camera;
    std::optional<platform::DynamicLibrary> m_library;
    std::string m_camera_name;
    std::size_t m_frame_size;
    std::optional<SoftcamFunctions> m_functions;
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint32_t m_fps;
};

} // namespace reeltwine
