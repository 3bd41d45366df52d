#pragma once

#include "common/result.h"
#include "runtime/async_mutex.h"
#include "runtime/once_value.h"
#include "runtime/scheduler.h"
#include "softcam_manager/http_get.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace reeltwine {

// Where the 64-bit and 32-bit driver DLLs lie. A plain value: every operation works on
// its own copy.
struct SoftcamManager {
    std::filesystem::path softcam_dir;
    std::filesystem::path dll_path_x64;
    std::filesystem::path dll_path_x86;

    // The manager of a driver folder, with the two DLL file names we install under.
    static SoftcamManager in_folder(std::filesystem::path const& folder);

    // The 64-bit DLL if it exists, else the 32-bit one, else "No softcam DLL found".
    Result<std::filesystem::path> dll_path() const;
    bool dll_exists() const;
};

// What the driver set-up reads besides the manager, fixed at start-up.
struct SoftcamSetupSettings {
    std::string release_api_url;
    std::string release_page_url;
    // Registration tool, run by its exact path; empty where registration means nothing.
    std::string registration_program;
    // When a download counts as stalled; tests shorten them.
    TransferLimits transfer_limits = {};
};

struct SoftcamDriverState {
    std::optional<SoftcamManager> manager;
    SoftcamSetupSettings settings;
    // The installation under way, if any: set-ups that start meanwhile wait for its
    // outcome instead of downloading again.
    std::shared_ptr<runtime::OnceValue<Result<void>>> install_in_flight;
};

// The process-wide driver state, empty until start-up fills it. Always the innermost
// lock: hold it only while copying.
runtime::AsyncMutex<SoftcamDriverState>& softcam_manager();

// Fills (or, for tests, empties) the driver state; start-up calls it once before the
// first command can run.
void install_softcam_manager(std::optional<SoftcamManager> manager, SoftcamSetupSettings settings);

// A copy of the manager, or "Softcam manager not initialized".
runtime::Task<Result<SoftcamManager>> get_softcam_manager();
runtime::Task<SoftcamSetupSettings> get_softcam_setup_settings();

runtime::Task<Result<std::filesystem::path>> get_softcam_dll_path();

// True when the manager is there and one of its DLLs exists; never fails.
runtime::Task<bool> check_softcam_available();

// "Exists" as the driver code means it: the metadata can be read, links followed.
bool path_exists(std::filesystem::path const& path);

} // namespace reeltwine
