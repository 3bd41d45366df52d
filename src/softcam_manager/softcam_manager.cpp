/*
 * Holds the process-wide driver state behind one async mutex and gives out copies of the manager
 * and settings. Start-up fills the state with install_softcam_manager. Tasks then take the lock
 * only long enough to copy a value out, so no lock is held across the file checks that follow.
 */
#include "softcam_manager/softcam_manager.h"

#include "platform/files.h"

#include <stdexcept>

namespace reeltwine {

SoftcamManager SoftcamManager::in_folder(std::filesystem::path const& folder)
{
    return SoftcamManager{
        .softcam_dir = folder,
        .dll_path_x64 = folder / "softcam_x64.dll",
        .dll_path_x86 = folder / "softcam_x86.dll",
    };
}

// Every existence check in the driver code goes through files::exists.
bool path_exists(std::filesystem::path const& path) { return files::exists(path); }

Result<std::filesystem::path> SoftcamManager::dll_path() const
{
    if (path_exists(dll_path_x64))
        return dll_path_x64;
    if (path_exists(dll_path_x86))
        return dll_path_x86;
    return Error{"No softcam DLL found"};
}

bool SoftcamManager::dll_exists() const { return path_exists(dll_path_x64) || path_exists(dll_path_x86); }

runtime::AsyncMutex<SoftcamDriverState>& softcam_manager()
{
    static runtime::AsyncMutex<SoftcamDriverState> state;
    return state;
}

void install_softcam_manager(std::optional<SoftcamManager> manager, SoftcamSetupSettings settings)
{
    // Runs before any task can hold the lock; a holder here would be a start-up bug.
    auto guard = softcam_manager().try_lock();
    // try_lock fails only when the lock is held, which the start-up order rules out.
    if (!guard)
        throw std::logic_error("driver state installed while in use");
    (*guard)->manager = std::move(manager);
    (*guard)->settings = std::move(settings);
}

runtime::Task<Result<SoftcamManager>> get_softcam_manager()
{
    auto guard = co_await softcam_manager().lock();
    if (!guard->manager)
        co_return Error{"Softcam manager not initialized"};
    // A copy is returned, so the lock is released before the caller touches the file system.
    co_return *guard->manager;
}

runtime::Task<SoftcamSetupSettings> get_softcam_setup_settings()
{
    auto guard = co_await softcam_manager().lock();
    co_return guard->settings;
}

runtime::Task<Result<std::filesystem::path>> get_softcam_dll_path()
{
    auto manager = co_await get_softcam_manager();
    if (manager.is_error())
        co_return manager.release_error();
    co_return manager->dll_path();
}

runtime::Task<bool> check_softcam_available()
{
    auto manager = co_await get_softcam_manager();
    // A missing manager gives false, not an error.
    co_return manager.has_value() && manager->dll_exists();
}

} // namespace reeltwine
