#pragma once

#include "common/result.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace reeltwine::platform {

// Full path of the running executable.
Result<std::filesystem::path> executable_path();

// The folder where the application keeps its own data (page storage, driver files).
std::filesystem::path application_data_folder(std::string_view identifier);

// The application's own data, configuration and cache folders, each named once (the
// file-system plugin's scope).
std::vector<std::filesystem::path> application_folders(std::string_view identifier);

} // namespace reeltwine::platform
