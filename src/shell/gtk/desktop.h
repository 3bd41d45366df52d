#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>

namespace reeltwine::gtk {

// Opens the address in the user's default application for its scheme (GIO).
Result<void> open_with_default_application(std::string const& url);

// Shows the file in the desktop's file manager (the FileManager1 D-Bus service), or
// opens its folder where no file manager offers that.
Result<void> reveal_in_file_manager(std::filesystem::path const& path);

// The user's download folder (XDG user dirs), else ~/Downloads.
std::filesystem::path user_download_folder();

} // namespace reeltwine::gtk
