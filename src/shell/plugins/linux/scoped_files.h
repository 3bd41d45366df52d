#pragma once

#include "common/result.h"
#include "runtime/unique_fd.h"
#include "shell/plugins/file_scope.h"

#include <string>
#include <string_view>
#include <vector>

namespace reeltwine::fs_plugin {

// A path inside one of the scope's folders: the folder, open, and the rest of the path
// below it ("" for the folder itself), which Linux opens relative to the folder.
struct ScopedPath {
    runtime::UniqueFd root;
    std::string relative;
    std::string shown; // the path as the caller gave it, for messages
};

// Refuses relative paths, ".." anywhere, and paths outside every folder of the scope;
// creates the folder the path lies in when it does not exist yet.
Result<ScopedPath> resolve_in_scope(Scope const& scope, std::string_view path);

// Opens the path with `flags` without ever leaving the folder: a link that leads out of
// it (or any absolute link) is refused by the kernel (openat2 RESOLVE_BENEATH).
Result<runtime::UniqueFd> open_beneath(ScopedPath const& path, int flags, unsigned mode = 0);

// As open_beneath, answering the open descriptor or the system's error number negated.
int open_beneath_raw(ScopedPath const& path, int flags, unsigned mode = 0);

// The refusal for an error number of open_beneath_raw.
Error beneath_refusal(int error_number, ScopedPath const& path);

// Opens the folder that holds the path's last component, also without leaving the
// scope's folder; returns it with that component's name.
Result<std::pair<runtime::UniqueFd, std::string>> open_parent_beneath(ScopedPath const& path);

} // namespace reeltwine::fs_plugin
