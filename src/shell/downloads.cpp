#include "shell/downloads.h"

#include <string>

namespace reeltwine {

namespace fs = std::filesystem;

fs::path unused_download_path(fs::path const& folder, std::string_view suggested_name)
{
    std::string name(suggested_name);
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (name.empty() || name == "." || name == "..")
        name = "download";
    fs::path candidate = folder / name;
    fs::path stem = fs::path(name).stem();
    fs::path extension = fs::path(name).extension();
    std::error_code error;
    for (int number = 1; fs::exists(fs::symlink_status(candidate, error)); ++number)
        candidate = folder / (stem.string() + " (" + std::to_string(number) + ")" + extension.string());
    return candidate;
}

} // namespace reeltwine
