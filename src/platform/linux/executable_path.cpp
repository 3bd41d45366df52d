#include "platform/executable_path.h"

#include "common/os_error.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace reeltwine::platform {

Result<std::filesystem::path> executable_path()
{
    std::error_code error;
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
    return std::filesystem::temp_directory_path() / identifier;
}

} // namespace reeltwine::platform
