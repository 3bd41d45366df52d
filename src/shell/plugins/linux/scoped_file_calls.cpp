/*
 * Carries out the file-system plugin's commands on Linux. Each command first passes the page's
 * path through resolve_in_scope, which yields an open scope folder plus the part of the path below
 * it. It then opens through open_beneath or open_parent_beneath, so the kernel refuses any link
 * leading out of that folder. Commands that act on a name itself, such as making a folder or
 * removing an entry, open the parent folder and act on the last component with the *at calls.
 * Errors from plain system calls carry errno's text and the path as given.
 */
#include "shell/plugins/scoped_file_calls.h"

#include "shell/plugins/linux/scoped_files.h"

#include "common/os_error.h"
#include "common/text_format.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace reeltwine::fs_plugin {

namespace {

// Reads errno, so it must run straight after the failing call, before anything else can overwrite
// it.
Error failure(ScopedPath const& path) { return Error{os_error_text(errno) + ": " + reeltwine::quoted(path.shown)}; }

} // namespace

Result<bool> path_exists(Scope const& scope, std::string_view text)
{
    auto path = TRY(resolve_in_scope(scope, text));
    // The raw form answers a negated error number rather than an Error, so a missing path can be
    // told apart from a refusal; O_PATH needs no read permission on the target.
    int descriptor = open_beneath_raw(path, O_PATH);
    if (descriptor >= 0) {
        ::close(descriptor);
        return true;
    }
    // ENOTDIR means a component on the way is not a folder, as in "/root/file.txt/x"; that counts
    // as absent, not as a failure.
    if (descriptor == -ENOENT || descriptor == -ENOTDIR)
        return false;
    // Every other error, including EXDEV or ELOOP from a link leading out, becomes a refusal.
    return beneath_refusal(-descriptor, path);
}

Result<void> create_file(Scope const& scope, std::string_view text)
{
    auto path = TRY(resolve_in_scope(scope, text));
    // O_TRUNC empties an existing file; the returned descriptor is dropped at once, which closes
    // it.
    TRY(open_beneath(path, O_WRONLY | O_CREAT | O_TRUNC, 0644));
    return {};
}

Result<void> open_file(Scope const& scope, std::string_view text)
{
    auto path = TRY(resolve_in_scope(scope, text));
    TRY(open_beneath(path, O_RDONLY));
    return {};
}

Result<void> make_folder(Scope const& scope, std::string_view text)
{
    auto path = TRY(resolve_in_scope(scope, text));
    // The new folder cannot be opened beneath the root before it exists, so its parent is opened
    // beneath instead and the folder is created by name inside it.
    auto [folder, name] = TRY(open_parent_beneath(path));
    if (::mkdirat(folder.get(), name.c_str(), 0755) != 0)
        return failure(path);
    return {};
}

Result<std::vector<FolderEntry>> list_folder(Scope const& scope, std::string_view text)
{
    auto path = TRY(resolve_in_scope(scope, text));
    auto folder = TRY(open_beneath(path, O_RDONLY | O_DIRECTORY));
    struct CloseListing {
        void operator()(DIR* listing) const { ::closedir(listing); }
    };
    // On success fdopendir takes over the descriptor, hence the release below, so that it is not
    // closed twice; if fdopendir fails, `folder` still owns it and closes it.
    std::unique_ptr<DIR, CloseListing> listing(::fdopendir(folder.get()));
    if (!listing)
        return failure(path);
    folder.release(); // the listing owns it now
    std::vector<FolderEntry> entries;
    while (auto* entry = ::readdir(listing.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status {};
        mode_t type = 0;
        // AT_SYMLINK_NOFOLLOW reports a link as a link, not as what it leads to; if fstatat fails,
        // type stays 0 and all three flags are false.
        if (::fstatat(::dirfd(listing.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
            type = status.st_mode & S_IFMT;
        entries.push_back({.name = std::string(name),
                           .is_directory = type == S_IFDIR,
                           .is_file = type == S_IFREG,
                           .is_symlink = type == S_IFLNK});
    }
    return entries;
}

Result<Bytes> read_bytes(Scope const& scope, std::string_view text)
{
    auto path = TRY(resolve_in_scope(scope, text));
    auto file = TRY(open_beneath(path, O_RDONLY));
    Bytes contents;
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        // An interrupted read is simply retried.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return failure(path);
        // A read of 0 marks the end of the file.
        if (count == 0)
            return contents;
        contents.insert(contents.end(), buffer, buffer + count);
    }
}

Result<void> write_bytes(Scope const& scope, std::string_view text, Bytes const& data)
{
    auto path = TRY(resolve_in_scope(scope, text));
    auto file = TRY(open_beneath(path, O_WRONLY | O_CREAT | O_TRUNC, 0644));
    std::size_t written = 0;
    // A write may take fewer bytes than asked, so the loop resumes from `written`: 100000 bytes
    // might go as 65536 and then 34464.
    while (written < data.size()) {
        ssize_t count = ::write(file.get(), data.data() + written, data.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return failure(path);
        written += static_cast<std::size_t>(count);
    }
    return {};
}

Result<void> remove_entry(Scope const& scope, std::string_view text)
{
    auto path = TRY(resolve_in_scope(scope, text));
    auto [folder, name] = TRY(open_parent_beneath(path));
    // Flag 0 removes a file or a link itself; for a folder Linux answers EISDIR, and the retry
    // with AT_REMOVEDIR succeeds only on an empty folder.
    if (::unlinkat(folder.get(), name.c_str(), 0) == 0)
        return {};
    if (errno == EISDIR && ::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) == 0)
        return {};
    // errno here belongs to whichever unlinkat call failed last.
    return failure(path);
}

} // namespace reeltwine::fs_plugin
