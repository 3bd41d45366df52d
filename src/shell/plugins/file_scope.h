#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace reeltwine::fs_plugin {

// The folders the file-system commands may touch, each with everything below it.
struct Scope {
    std::vector<std::filesystem::path> roots;
};

// The application's own data, configuration and cache folders, named by the identifier.
Scope application_scope(std::string_view identifier);

// The scope without every folder that is `kept_out` or holds it, compared component by
// component (as the system compares names) after links, "." and ".." are resolved as far
// as the paths exist.
Scope without_roots_holding(Scope scope, std::filesystem::path const& kept_out);

} // namespace reeltwine::fs_plugin
