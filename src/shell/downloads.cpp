/*
 * Picks where a download is saved: it keeps only the last component of the page's suggested name
 * and numbers the name until no entry with that name exists in the folder.
 */
#include "shell/downloads.h"

#include "platform/files.h"

#include <string>

namespace reeltwine {

namespace fs = std::filesystem;

fs::path unused_download_path(fs::path const& folder, std::string_view suggested_name)
{
    std::string name(suggested_name);
    // Both slash kinds are cut on every system, so "a/b\\c.txt" keeps "c.txt".
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (name.empty() || name == "." || name == "..")
        name = "download";
    // Through UTF-8 on every system: the name is the page's text, not the system's code page.
    fs::path const file_name = files::path_from_utf8(name);
    fs::path candidate = folder / file_name;
    fs::path const stem = file_name.stem();
    fs::path const extension = file_name.extension();
    std::error_code error;
    // symlink_status also counts a dangling link as taken, so the link is never followed. Example:
    // with "log.txt" and "log (1).txt" present, the result is "log (2).txt".
    for (int number = 1; fs::exists(fs::symlink_status(candidate, error)); ++number) {
        fs::path numbered = stem;
        numbered += " (" + std::to_string(number) + ")";
        numbered += extension;
        candidate = folder / numbered;
    }
    return candidate;
}

} // namespace reeltwine
