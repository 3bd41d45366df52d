#pragma once

#include "common/result.h"

#include <filesystem>

namespace reeltwine::platform {

// Full path of the running executable.
Result<std::filesystem::path> executable_path();

// The folder where the application keeps its own data (page storage, driver files).
std::filesystem::path application_data_folder(std::string_view identifier);

} // namespace reeltwine::platform
