#include "softcam_manager/softcam_setup.h"

#include "common/os_error.h"
#include "common/output.h"
#include "common/text_format.h"
#include "runtime/blocking.h"
#include "platform/files.h"
#include "runtime/own_thread.h"
#include "softcam_manager/dll_registration.h"
#include "softcam_manager/http_get.h"
#include "softcam_manager/release_listing.h"
#include "softcam_manager/softcam_extract.h"
#include "softcam_manager/softcam_manager.h"

namespace reeltwine {

namespace {

constexpr char const* user_agent = "ReelTwine/1.0";

// A transfer waits on the network for as long as the limits allow: it runs on a thread
// of its own, never on the blocking pool that serves the file work of other commands.
runtime::Task<Result<HttpResponse>> fetch(std::string url, TransferLimits limits)
{
    auto get = [url = std::move(url), limits] { return http_get(url, user_agent, limits); };
    co_return co_await runtime::run_on_own_thread(std::move(get));
}

runtime::Task<Result<std::string>> fetch_download_url(std::string listing_url, TransferLimits limits)
{
    auto fetched = co_await fetch(std::move(listing_url), limits);
    auto response = CO_TRY(std::move(fetched));
    if (response.status / 100 != 2)
        co_return Error{"Failed to fetch release info: " + status_with_reason(response.status)};
    auto body = CO_TRY(std::move(response.body));
    co_return zip_asset_download_url(std::string(body.begin(), body.end()));
}

runtime::Task<Result<std::vector<std::uint8_t>>> download_archive(std::string url, TransferLimits limits)
{
    auto fetched = co_await fetch(std::move(url), limits);
    auto response = CO_TRY(std::move(fetched));
    if (response.status / 100 != 2)
        co_return Error{"Failed to download softcam: " + status_with_reason(response.status)};
    co_return std::move(response.body);
}

// Blocking. Set-ups in this and other processes take turns here, so two never write
// the DLL files at the same time.
Result<void> install_archive(std::vector<std::uint8_t> const& archive, SoftcamManager const& manager)
{
    std::error_code error;
    std::filesystem::create_directories(manager.softcam_dir, error);
    if (error)
        return Error{"Failed to create " + reeltwine::quoted(files::utf8_from_path(manager.softcam_dir)) + ": " +
                     os_error_text(error.value())};
    auto lock_path = manager.softcam_dir / ".setup.lock";
    auto lock_file = files::File::open_or_create(lock_path);
    if (lock_file.is_error())
        return Error{"Failed to open " + reeltwine::quoted(files::utf8_from_path(lock_path)) + ": " + lock_file.error().message};
    auto lock = files::ExclusiveLock::acquire(lock_file.release_value());
    if (lock.is_error())
        return Error{"Failed to lock " + reeltwine::quoted(files::utf8_from_path(lock_path)) + ": " + lock.error().message};
    return extract_softcam_dlls(archive, manager.dll_path_x64, manager.dll_path_x86);
}

runtime::Task<void> register_if_present(std::filesystem::path dll, std::string_view bits)
{
    if (!path_exists(dll))
        co_return;
    auto registered = co_await register_dll(std::move(dll));
    if (registered.has_value())
        print_out("Successfully registered " + std::string(bits) + " softcam DLL");
    else
        print_out("Warning: Failed to register " + std::string(bits) + " DLL: " + log_text(registered.error().message));
}

// Everything after the check for an installed DLL: download, unpacking, registration.
runtime::Task<Result<void>> install_driver(SoftcamManager manager, SoftcamSetupSettings settings)
{
    print_out("Fetching latest softcam release...");
    auto found_url = co_await fetch_download_url(settings.release_api_url, settings.transfer_limits);
    auto download_url = CO_TRY(std::move(found_url));

    print_out("Downloading softcam from: " + log_text(download_url));
    auto downloaded = co_await download_archive(download_url, settings.transfer_limits);
    auto archive = CO_TRY(std::move(downloaded));

    auto install = [archive = std::move(archive), manager] { return install_archive(archive, manager); };
    auto installed = co_await runtime::run_blocking(std::move(install));
    CO_TRY(std::move(installed));

    print_out("Registering softcam DLL files...");
    co_await register_if_present(manager.dll_path_x64, "64-bit");
    co_await register_if_present(manager.dll_path_x86, "32-bit");
    print_out("Softcam setup completed successfully");
    co_return Result<void>{};
}

using InstallOutcome = runtime::OnceValue<Result<void>>;

// Runs detached, so that an aborted caller neither ends the installation nor leaves the
// others waiting; the slot is cleared before the outcome is told, so a set-up that starts
// afterwards looks at the disk afresh.
runtime::Task<void> run_install(SoftcamManager manager, SoftcamSetupSettings settings,
                                std::shared_ptr<InstallOutcome> outcome)
{
    // A failure that escapes is reported like any root task's, and every caller hears of it.
    Result<void> result = Error{"background task failed"};
    try {
        result = co_await install_driver(std::move(manager), std::move(settings));
    } catch (...) {
        runtime::detail::report_task_failure(std::current_exception());
    }
    {
        auto state = co_await softcam_manager().lock();
        if (state->install_in_flight == outcome)
            state->install_in_flight.reset();
    }
    outcome->set(std::move(result));
}

// The installation to wait for: the running one, a new one when the driver is missing,
// or none when it is there and nothing is being installed.
runtime::Task<std::shared_ptr<InstallOutcome>> join_or_start_install(SoftcamManager manager)
{
    auto state = co_await softcam_manager().lock();
    if (state->install_in_flight)
        co_return state->install_in_flight;
    if (manager.dll_exists())
        co_return nullptr;
    auto outcome = std::make_shared<InstallOutcome>();
    state->install_in_flight = outcome;
    runtime::spawn_detached(run_install(std::move(manager), state->settings, outcome));
    co_return outcome;
}

} // namespace

// Set-ups that overlap share one installation: each prints its own opening line, the
// shared one prints the download's lines once, and every caller gets its outcome.
runtime::Task<Result<void>> setup_softcam_driver()
{
    auto got_manager = co_await get_softcam_manager();
    auto manager = CO_TRY(std::move(got_manager));

    print_out("Setting up softcam virtual camera...");
    auto install = co_await join_or_start_install(manager);
    if (!install) {
        print_out("Softcam DLL already available");
        co_return Result<void>{};
    }
    co_return co_await install->wait();
}

} // namespace reeltwine
