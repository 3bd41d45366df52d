/*
 * Builds and narrows the folders the file-system commands may touch: application_scope takes the
 * platform's folders for an identifier, and without_roots_holding drops roots that equal or
 * contain a given path.
 */
#include "shell/plugins/file_scope.h"

#include "platform/executable_path.h"
#include "platform/files.h"

#include <algorithm>
#include <system_error>

namespace reeltwine::fs_plugin {

namespace {

namespace fs = std::filesystem;

// The path's components after resolving what exists of it; a trailing separator or "."
// adds none.
std::vector<fs::path> resolved_components(fs::path const& path)
{
    std::error_code ignored;
    auto canonical = fs::weakly_canonical(path, ignored);
    std::vector<fs::path> parts;
    // weakly_canonical returns an empty path on failure, so the lexical form is used; the empty
    // element from a trailing separator, as in "/a/b/", is skipped.
    for (auto const& part : canonical.empty() ? path.lexically_normal() : canonical) {
        if (!part.empty() && part != ".")
            parts.push_back(part);
    }
    return parts;
}

} // namespace

Scope application_scope(std::string_view identifier)
{
    return Scope{.roots = platform::application_folders(identifier)};
}

Scope without_roots_holding(Scope scope, fs::path const& kept_out)
{
    auto kept_out_parts = resolved_components(kept_out);
    std::erase_if(scope.roots, [&](fs::path const& root) {
        auto root_parts = resolved_components(root);
        // A component prefix, not a text prefix: root /x/app holds /x/app/data and is removed, but
        // root /x/apps is kept for /x/app since "apps" and "app" differ.
        return root_parts.size() <= kept_out_parts.size() &&
               std::equal(root_parts.begin(), root_parts.end(), kept_out_parts.begin(), files::same_file_name);
    });
    return scope;
}

} // namespace reeltwine::fs_plugin
