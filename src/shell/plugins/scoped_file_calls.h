#pragma once

#include "common/result.h"
#include "shell/plugins/file_scope.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The file-system commands' system calls, one form per system (shell/plugins/<system>/).
// Each takes the path as the page gave it, refuses it unless it lies inside the scope
// (absolute, no "..", beneath one of the scope's folders, no link leading out of that
// folder), then acts. Errors name the path as given.
namespace reeltwine::fs_plugin {

using Bytes = std::vector<std::uint8_t>;

struct FolderEntry {
    std::string name;
    bool is_directory = false;
    bool is_file = false;
    bool is_symlink = false;
};

// False where the path or a folder on its way does not exist.
Result<bool> path_exists(Scope const& scope, std::string_view path);
// Creates the file, or empties it where it exists.
Result<void> create_file(Scope const& scope, std::string_view path);
// Opens the file for reading and closes it again: whether it can be read.
Result<void> open_file(Scope const& scope, std::string_view path);
Result<void> make_folder(Scope const& scope, std::string_view path);
// The folder's entries in any order.
Result<std::vector<FolderEntry>> list_folder(Scope const& scope, std::string_view path);
Result<Bytes> read_bytes(Scope const& scope, std::string_view path);
// Creates the file or replaces its contents.
Result<void> write_bytes(Scope const& scope, std::string_view path, Bytes const& data);
// A file, an empty folder, or a link itself (never what it leads to).
Result<void> remove_entry(Scope const& scope, std::string_view path);

} // namespace reeltwine::fs_plugin
