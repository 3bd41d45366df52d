#pragma once

#include <filesystem>
#include <string_view>

namespace reeltwine {

// Where a download named `suggested_name` by the page is saved in `folder`: only the
// name's last component is used, and an existing file is never replaced ("log.txt",
// then "log (1).txt", "log (2).txt", ...).
std::filesystem::path unused_download_path(std::filesystem::path const& folder, std::string_view suggested_name);

} // namespace reeltwine
