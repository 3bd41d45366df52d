/*
 * Drives the Windows virtual camera through the softcam driver library. start locates the library,
 * first next to the executable, then at the path the softcam manager reports, then through
 * automatic setup. It then resolves the three entry points and creates the camera on a thread of
 * its own. send_frame hands each picture of exactly width x height x 3 bytes to the driver, and
 * release deletes the camera on its own thread and drops the function pointers before the library.
 * m_camera is set only after a successful create and cleared first in release, so it is what the
 * other methods test for a live camera.
 */
#include "virtual_camera/windows_virtual_camera.h"

#include "common/output.h"
#include "common/text_format.h"
#include "platform/executable_path.h"
#include "platform/files.h"
#include "runtime/own_thread.h"
#include "softcam_manager/softcam_manager.h"
#include "softcam_manager/softcam_setup.h"

#include <string>
#include <system_error>

namespace reeltwine {

namespace {

// Returned when the driver's create call yields a null camera.
std::string const create_failure_text = "Failed to create softcam virtual camera. Ensure:\n"
                                        "1. softcam.dll is properly registered (regsvr32 softcam.dll)\n"
                                        "2. You have administrator privileges\n"
                                        "3. DirectShow components are available\n"
                                        "4. No other application is using the virtual camera";

// Builds the message shown when automatic setup fails, filling in the setup failure and the
// release page from the setup settings.
std::string manual_install_text(std::string const& failure, std::string const& release_page_url)
{
    return "Failed to setup softcam automatically: " + failure +
           "\n"
           "\n"
           "Please install softcam manually:\n"
           "1. Download from: " +
           release_page_url +
           "\n"
           "2. Extract the files\n"
           "3. Run as Administrator: regsvr32 softcam.dll\n"
           "4. Restart your application";
}

// softcam.dll in the executable's own folder, when there is one.
std::optional<std::filesystem::path> bundled_library_path()
{
    auto executable = platform::executable_path();
    if (executable.is_error() || !executable->has_parent_path())
        return std::nullopt;
    auto path = executable->parent_path() / "softcam.dll";
    std::error_code error;
    // The error_code overload keeps a missing or unreadable path from throwing; either case falls
    // through to the other sources.
    auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status))
        return std::nullopt;
    return path;
}

} // namespace

// m_frame_size is the exact byte count send_frame demands: 1920x1080 gives 1920 x 1080 x 3 =
// 6,220,800.
WindowsVirtualCamera::WindowsVirtualCamera(std::string camera_name, std::uint32_t width, std::uint32_t height,
                                           std::uint32_t fps)
    : m_camera_name(std::move(camera_name))
    // 32-bit arithmetic as the driver counts it; the config limits keep it from wrapping.
    , m_frame_size(static_cast<std::uint32_t>(width * height * 3))
    , m_width(width)
    , m_height(height)
    , m_fps(fps)
{
}

WindowsVirtualCamera::~WindowsVirtualCamera()
{
    if (!m_camera)
        return;
    // Only a task dropped before its release gets here; this thread does not wait.
    auto remove = m_functions ? m_functions->sc_delete_camera : nullptr;
    // The lambda copies the delete function, the camera pointer and the name, so the thread does
    // not touch this object after it is gone.
    runtime::start_on_own_thread([remove, camera = *m_camera, name = m_camera_name] {
        if (remove) {
            remove(camera);
            print_out("Destroyed softcam virtual camera");
        }
        print_out("Windows virtual camera stopped: " + name);
    });
}

runtime::Task<void> WindowsVirtualCamera::release()
{
    if (!m_camera)
        co_return;
    // Clearing m_camera before the first await makes a second release return at once and keeps
    // send_frame from reaching the camera being deleted.
    void* camera = *std::exchange(m_camera, std::nullopt);
    if (m_functions) {
        auto delete_camera = [remove = m_functions->sc_delete_camera, camera] { remove(camera); };
        co_await runtime::run_on_own_thread(delete_camera);
        print_out("Destroyed softcam virtual camera");
    }
    // The function pointers are dropped before the library they point into is unloaded.
    m_functions.reset();
    m_library.reset();
    print_out("Windows virtual camera stopped: " + log_text(m_camera_name));
}

Result<void> load_softcam_library(WindowsVirtualCamera& camera, std::filesystem::path const& path)
{
    // The path must convert exactly to UTF-8 and contain no nul byte before it is loaded; either
    // failure returns before anything is stored.
    auto exact = files::exact_utf8_from_path(path);
    if (!exact)
        return Error{"Invalid DLL path: " + reeltwine::quoted(files::argument_from_path(path))};
    auto const& text = *exact;
    if (auto nul = text.find('\0'); nul != std::string::npos)
        return Error{"nul byte found in provided data at position: " + std::to_string(nul)};

    auto library = platform::DynamicLibrary::load(path);
    if (library.is_error())
        return library.release_error();
    // The library is stored before its functions are resolved. If a lookup then fails, it stays
    // loaded in m_library while m_functions keeps its previous value.
    camera.m_library = library.release_value();
    print_out("Loaded softcam DLL from: " + log_text(text));

    auto functions = resolve_softcam_functions(*camera.m_library);
    if (functions.is_error())
        return functions.release_error();
    camera.m_functions = functions.release_value();
    print_out("Loaded all softcam function pointers successfully");
    return {};
}

runtime::Task<Result<void>> WindowsVirtualCamera::start()
{
    if (m_camera) {
        print_out("Windows virtual camera already started");
        co_return Result<void>{};
    }
    print_out("Starting Windows virtual camera with resolution " + std::to_string(m_width) + "x" +
              std::to_string(m_height) + " at " + std::to_string(m_fps) + " FPS");
    print_out("Loading softcam DLL...");
    auto loaded = co_await locate_and_load_softcam();
    // Any load failure, including the manual install text from automatic setup, is returned as is.
    CO_TRY(std::move(loaded));
    print_out("Softcam DLL loaded successfully");
    print_out("Creating softcam virtual camera...");
    if (!m_functions)
        co_return Error{"Softcam functions not loaded"};
    auto create_camera = [create = m_functions->sc_create_camera, width = static_cast<int>(m_width),
                   height = static_cast<int>(m_height), framerate = static_cast<float>(m_fps)] {
        return create(width, height, framerate);
    };
    // The create call runs on a thread of its own. The Result it comes back in is unwrapped first,
    // and a null camera is then the driver's refusal.
    auto created = co_await runtime::run_on_own_thread(create_camera);
    void* camera = CO_TRY(std::move(created));
    if (!camera)
        co_return Error{create_failure_text};
    print_out("Created softcam virtual camera: " + std::to_string(m_width) + "x" + std::to_string(m_height) + " @ " +
              std::to_string(m_fps) + "fps");
    // Stored only now, so a failed start leaves the object unstarted and a later start tries
    // again.
    m_camera = camera;
    print_out("Windows virtual camera started successfully using softcam: " + log_text(m_camera_name));
    co_return Result<void>{};
}

runtime::Task<Result<void>> WindowsVirtualCamera::locate_and_load_softcam()
{
    print_out("Checking softcam availability...");
    // A bundled library that fails to load is logged, and the next source is tried.
    if (auto bundled = bundled_library_path()) {
        auto loaded = load_softcam_library(*this, *bundled);
        if (loaded.has_value()) {
            print_out("Loaded bundled softcam DLL from: " + reeltwine::quoted(files::utf8_from_path(*bundled)));
            co_return Result<void>{};
        }
        print_out("Failed to load bundled softcam DLL: " + log_text(loaded.error().message));
    }

    auto manager_path = co_await get_softcam_dll_path();
    if (manager_path.has_value()) {
        print_out("Found softcam DLL at: " + reeltwine::quoted(files::utf8_from_path(*manager_path)));
        auto loaded = load_softcam_library(*this, *manager_path);
        if (loaded.has_value()) {
            print_out("Successfully loaded softcam DLL from manager path");
            co_return Result<void>{};
        }
        print_out("Failed to load DLL from manager path: " + log_text(loaded.error().message));
    } else {
        print_out("Softcam DLL not found in manager: " + log_text(manager_path.error().message));
    }
    print_out("Attempting automatic softcam setup...");
    auto set_up = co_await auto_setup_softcam();
    co_return set_up;
}

runtime::Task<Result<void>> WindowsVirtualCamera::auto_setup_softcam()
{
    print_out("Attempting to setup softcam automatically...");
    // Setup runs only when the driver is not already available; either way, the library is then
    // loaded from the manager's path.
    if (!co_await check_softcam_available()) {
        print_out("Softcam not available, downloading and setting up...");
        auto set_up = co_await setup_softcam_driver();
        if (set_up.is_error()) {
            auto settings = co_await get_softcam_setup_settings();
            co_return Error{manual_install_text(set_up.error().message, settings.release_page_url)};
        }
        print_out("Softcam setup completed successfully");
    }
    auto path = co_await get_softcam_dll_path();
    if (path.is_error())
        co_return Error{"Failed to get softcam DLL path after setup: " + path.error().message};
    co_return load_softcam_library(*this, *path);
}

Result<void> WindowsVirtualCamera::send_frame(std::span<std::uint8_t const> picture)
{
    // Before start or after release, frames are dropped and success is returned.
    if (!m_camera)
        return {};
    // A 1280x720 picture (2,764,800 bytes) sent to a 1920x1080 camera is refused here.
    if (picture.size() != m_frame_size) {
        return Error{"Frame data size mismatch. Expected " + std::to_string(m_frame_size) + ", got " +
                     std::to_string(picture.size())};
    }
    if (!m_functions)
        return Error{"Softcam functions not loaded"};
    m_functions->sc_send_frame(*m_camera, picture.data());
    return {};
}

} // namespace reeltwine
