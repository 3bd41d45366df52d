/*
 * Confines paths to the scope's folders on Linux in two steps. resolve_in_scope checks the path's
 * text, picks the first scope folder it lies beneath and opens that folder as an O_PATH
 * descriptor. open_beneath_raw and open_beneath then open the rest with openat2 and
 * RESOLVE_BENEATH, so the kernel rejects any resolution that would escape the folder.
 * open_parent_beneath builds on open_beneath for calls that act on a last name, and
 * beneath_refusal turns openat2's error numbers into messages.
 */
#include "shell/plugins/linux/scoped_files.h"

#include "common/os_error.h"
#include "common/text_format.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace reeltwine::fs_plugin {

namespace {

namespace fs = std::filesystem;

// Splits on '/' and drops empty and "." parts, so "/a//b/./c/" gives {"a","b","c"} and "/" gives
// none.
std::vector<std::string> components(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Using <= lets the last part, after the final slash, be taken; start = size + 1 ends the
    // loop.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        auto part = path.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

} // namespace

Error beneath_refusal(int error_number, ScopedPath const& path)
{
    // openat2 answers EXDEV when resolution would leave the folder and ELOOP for a refused magic
    // link, so both are reported as a link leading out.
    if (error_number == EXDEV || error_number == ELOOP)
        return Error{"path " + reeltwine::quoted(path.shown) + " leads out of the application's folders through a link"};
    return Error{os_error_text(error_number) + ": " + reeltwine::quoted(path.shown)};
}

Result<ScopedPath> resolve_in_scope(Scope const& scope, std::string_view path)
{
    if (path.empty())
        return Error{"the path is empty"};
    if (path.find('\0') != std::string_view::npos)
        return Error{"the path holds a NUL character"};
    if (path.size() >= PATH_MAX)
        return Error{"the path is too long (" + std::to_string(path.size()) + " bytes)"};
    if (!path.starts_with('/'))
        return Error{"path " + reeltwine::quoted(path) + " is not absolute"};
    auto parts = components(path);
    // ".." is refused wherever it appears, even where the path would stay inside a folder.
    for (auto const& part : parts) {
        if (part == "..")
            return Error{"path " + reeltwine::quoted(path) + " must not contain \"..\""};
    }
    // Roots are tried in order and the first whose components prefix the path's wins; comparing
    // whole components keeps root "/data/app" from matching "/data/application/x".
    for (auto const& root : scope.roots) {
        auto root_parts = components(root.string());
        if (root_parts.size() > parts.size() || !std::equal(root_parts.begin(), root_parts.end(), parts.begin()))
            continue;
        std::error_code ignored;
        // Creation errors are ignored; the open below reports the failure if the folder still is
        // not there.
        fs::create_directories(root, ignored);
        int descriptor = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0)
            return Error{"cannot open the application folder " + reeltwine::quoted(root.string()) + ": " + os_error_text(errno)};
        std::string relative;
        // With root "/home/u/app" and path "/home/u/app/notes/x.txt", this gives "notes/x.txt"; it
        // stays empty when the path is the root.
        for (auto part = parts.begin() + static_cast<std::ptrdiff_t>(root_parts.size()); part != parts.end(); ++part)
            relative += (relative.empty() ? "" : "/") + *part;
        return ScopedPath{.root = runtime::UniqueFd(descriptor), .relative = std::move(relative), .shown = std::string(path)};
    }
    return Error{"path " + reeltwine::quoted(path) + " is outside the application's folders"};
}

int open_beneath_raw(ScopedPath const& path, int flags, unsigned mode)
{
    open_how how{};
    // O_CLOEXEC is always added so the descriptor is not inherited by programs this process
    // starts.
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 rejects a nonzero mode unless the file may be created, so the mode is zeroed
    // otherwise.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // An empty relative part names the root itself, opened as ".".
    char const* relative = path.relative.empty() ? "." : path.relative.c_str();
    long descriptor = ::syscall(SYS_openat2, path.root.get(), relative, &how, sizeof how);
    // A failed syscall returns -1 and sets errno, which is returned negated.
    return descriptor < 0 ? -errno : static_cast<int>(descriptor);
}

Result<runtime::UniqueFd> open_beneath(ScopedPath const& path, int flags, unsigned mode)
{
    int descriptor = open_beneath_raw(path, flags, mode);
    if (descriptor < 0)
        return beneath_refusal(-descriptor, path);
    return runtime::UniqueFd(descriptor);
}

Result<std::pair<runtime::UniqueFd, std::string>> open_parent_beneath(ScopedPath const& path)
{
    if (path.relative.empty())
        return Error{"path " + reeltwine::quoted(path.shown) + " is an application folder itself"};
    auto slash = path.relative.rfind('/');
    // A ScopedPath owns its root descriptor, so the parent gets its own duplicate instead of
    // sharing the caller's.
    ScopedPath parent{.root = runtime::UniqueFd(::dup(path.root.get())),
                      .relative = slash == std::string::npos ? std::string() : path.relative.substr(0, slash),
                      .shown = path.shown};
    auto folder = TRY(open_beneath(parent, O_PATH | O_DIRECTORY));
    // Relative "notes/x.txt" gives parent "notes" and name "x.txt"; "x.txt" gives the root itself
    // and "x.txt".
    return std::pair{std::move(folder), slash == std::string::npos ? path.relative : path.relative.substr(slash + 1)};
}

} // namespace reeltwine::fs_plugin
