#include "softcam_manager/softcam_setup.h"

#include "common/os_error.h"
#include "common/output.h"
#include "common/text_format.h"
#include "runtime/blocking.h"
#include "runtime/unique_fd.h"
#include "softcam_manager/dll_registration.h"
#include "softcam_manager/http_get.h"
#include "softcam_manager/release_listing.h"
#include "softcam_manager/softcam_extract.h"
#include "softcam_manager/softcam_manager.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace reeltwine {

namespace {

constexpr char const* user_agent = "ReelTwine/1.0";

runtime::Task<Result<HttpResponse>> fetch(std::string url)
{
    auto get = [url = std::move(url)] { return http_get(url, user_agent); };
    co_return co_await runtime::run_blocking(std::move(get));
}

runtime::Task<Result<std::string>> fetch_download_url(std::string listing_url)
{
    auto fetched = co_await fetch(std::move(listing_url));
    auto response = CO_TRY(std::move(fetched));
    if (response.status / 100 != 2)
        co_return Error{"Failed to fetch release info: " + status_with_reason(response.status)};
    auto body = CO_TRY(std::move(response.body));
    co_return zip_asset_download_url(std::string(body.begin(), body.end()));
}

runtime::Task<Result<std::vector<std::uint8_t>>> download_archive(std::string url)
{
    auto fetched = co_await fetch(std::move(url));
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
        return Error{"Failed to create " + reeltwine::quoted(manager.softcam_dir.string()) + ": " + os_error_text(error.value())};
    auto lock_path = manager.softcam_dir / ".setup.lock";
    runtime::UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!lock.is_open())
        return Error{"Failed to open " + reeltwine::quoted(lock_path.string()) + ": " + os_error_text(errno)};
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return Error{"Failed to lock " + reeltwine::quoted(lock_path.string()) + ": " + os_error_text(errno)};
    }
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

} // namespace

runtime::Task<Result<void>> setup_softcam_driver()
{
    auto got_manager = co_await get_softcam_manager();
    auto manager = CO_TRY(std::move(got_manager));
    auto settings = co_await get_softcam_setup_settings();

    print_out("Setting up softcam virtual camera...");
    if (manager.dll_exists()) {
        print_out("Softcam DLL already available");
        co_return Result<void>{};
    }

    print_out("Fetching latest softcam release...");
    auto found_url = co_await fetch_download_url(settings.release_api_url);
    auto download_url = CO_TRY(std::move(found_url));

    print_out("Downloading softcam from: " + log_text(download_url));
    auto downloaded = co_await download_archive(download_url);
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

} // namespace reeltwine
