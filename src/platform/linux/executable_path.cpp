/*
 * Finds the executable and the per-user folders on Linux. The executable's path is the target of
 * /proc/self/exe. The folders follow the XDG base-directory rules: a variable is used only when it
 * holds an absolute path, then a folder below HOME is tried, and last the temporary folder.
 */
#include "platform/executable_path.h"

#include "common/os_error.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace reeltwine::platform {

namespace {

std::filesystem::path xdg_folder(char const* variable, std::filesystem::path const& fallback_below_home)
{
    // Empty or relative values are ignored, as the XDG rules require.
    if (char const* value = std::getenv(variable); value && *value == '/')
        return value;
    if (char const* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / fallback_below_home;
    // temp_directory_path throws if it cannot find a folder, since it is called without an
    // error_code here.
    return std::filesystem::temp_directory_path();
}

} // namespace

Result<std::filesystem::path> executable_path()
{
    std::error_code error;
    // The link gives the executable's real file even when the program was started through another
    // link.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return Error{os_error_text(error.value())};
    return path;
}

std::filesystem::path application_data_folder(std::string_view identifier)
{
    // XDG base directories: the desktop's own convention for per-user data.
    if (char const* data_home = std::getenv("XDG_DATA_HOME"); data_home && *data_home == '/')
        return std::filesystem::path(data_home) / identifier;
    if (char const* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / ".local" / "share" / identifier;
    // Falls back to the temporary folder when neither XDG_DATA_HOME nor HOME holds an absolute
    // path.
    return std::filesystem::temp_directory_path() / identifier;
}

std::vector<std::filesystem::path> application_folders(std::string_view identifier)
{
    return {
        application_data_folder(identifier),
        xdg_folder("XDG_CONFIG_HOME", ".config") / identifier,
        xdg_folder("XDG_CACHE_HOME", ".cache") / identifier,
    };
}

} // namespace reeltwine::platform
