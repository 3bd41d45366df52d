#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>

namespace reeltwine::windows_shell {

// Hands the address to the user's default application for its scheme. The opener's
// scope has already admitted it.
Result<void> open_with_default_application(std::string const& url);

// Shows the file selected in a window of the system's file manager.
Result<void> reveal_in_file_manager(std::filesystem::path const& path);

} // namespace reeltwine::windows_shell
