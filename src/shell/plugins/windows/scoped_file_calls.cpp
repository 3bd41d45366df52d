#include "shell/plugins/scoped_file_calls.h"

#include "common/os_error.h"
#include "common/text_format.h"
#include "platform/files.h"
#include "platform/windows/common/system_path.h"
#include "platform/windows/common/wide_text.h"
#include "runtime/unique_handle.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>
#include <windows.h>

namespace reeltwine::fs_plugin {

namespace {

namespace fs = std::filesystem;

constexpr DWORD share_everything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The longest path the system's "\\?\" form takes.
constexpr std::size_t longest_path = 32767;

using Handle = runtime::UniqueHandle;

// Either separator; empty and "." components add nothing.
std::vector<std::wstring> components(std::wstring_view text)
{
    std::vector<std::wstring> parts;
    while (!text.empty()) {
        auto end = text.find_first_of(L"/\\");
        auto part = text.substr(0, end);
        if (!part.empty() && part != L".")
            parts.emplace_back(part);
        text.remove_prefix(end == std::wstring_view::npos ? text.size() : end + 1);
    }
    return parts;
}

// Whether `whole` starts with `prefix`, each name compared as the file system compares it.
bool starts_with_names(std::vector<std::wstring> const& whole, std::vector<std::wstring> const& prefix)
{
    return prefix.size() <= whole.size() &&
           std::equal(prefix.begin(), prefix.end(), whole.begin(), [](auto const& a, auto const& b) {
               return files::same_file_name(fs::path(a), fs::path(b));
           });
}

// A path inside one of the scope's folders: the folder and the components below it.
struct ScopedPath {
    fs::path root;
    std::vector<std::wstring> relative;
    std::string shown; // the path as the caller gave it, for messages

    // The root and the first `count` components below it.
    fs::path leading(std::size_t count) const
    {
        auto path = root;
        for (std::size_t at = 0; at < count; ++at)
            path /= relative[at];
        return path;
    }
    fs::path full() const { return leading(relative.size()); }
};

Error failure(DWORD code, ScopedPath const& path)
{
    return Error{os_error_text(static_cast<int>(code)) + ": " + reeltwine::quoted(path.shown)};
}

Error link_refusal(ScopedPath const& path)
{
    return Error{"path " + reeltwine::quoted(path.shown) + " leads out of the application's folders through a link"};
}

Result<ScopedPath> resolve_in_scope(Scope const& scope, std::string_view text)
{
    if (text.empty())
        return Error{"the path is empty"};
    if (text.find('\0') != std::string_view::npos)
        return Error{"the path holds a NUL character"};
    auto const wide = wide_from_utf8(text);
    if (wide.size() >= longest_path)
        return Error{"the path is too long (" + std::to_string(text.size()) + " bytes)"};
    if (!fs::path(wide).is_absolute())
        return Error{"path " + reeltwine::quoted(text) + " is not absolute"};
    auto const parts = components(wide);
    if (std::ranges::find(parts, L"..") != parts.end())
        return Error{"path " + reeltwine::quoted(text) + " must not contain \"..\""};
    for (auto const& root : scope.roots) {
        auto const root_parts = components(root.native());
        if (!starts_with_names(parts, root_parts))
            continue;
        std::error_code ignored;
        fs::create_directories(root, ignored);
        ScopedPath path{.root = root,
                        .relative = {parts.begin() + static_cast<std::ptrdiff_t>(root_parts.size()), parts.end()},
                        .shown = std::string(text)};
        // Device names, streams, trailing dots and blanks: the system would open something else.
        auto checked = files::system_path(path.full());
        if (checked.is_error())
            return Error{checked.error().message + ": " + reeltwine::quoted(text)};
        return path;
    }
    return Error{"path " + reeltwine::quoted(text) + " is outside the application's folders"};
}

// Opens what the path names, a link itself rather than what it leads to; 0 on success,
// else the system's error code.
DWORD open_not_following(fs::path const& path, DWORD access, DWORD disposition, Handle& opened)
{
    auto name = files::system_path(path);
    if (name.is_error())
        return ERROR_INVALID_NAME;
    // The link check reads the handle's attributes, whatever else it is opened for.
    HANDLE handle = ::CreateFileW(name.value().c_str(), access | FILE_READ_ATTRIBUTES, share_everything, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    opened = Handle(handle);
    return 0;
}

bool is_link(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    return !::GetFileInformationByHandle(handle, &information) ||
           (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// As is_link, asked of the name: Wine tells a link of the system beneath it (a Linux
// symbolic link) by its name only, not by a handle opened at it.
bool is_link_by_name(fs::path const& path)
{
    auto name = files::system_path(path);
    if (name.is_error())
        return true;
    DWORD const attributes = ::GetFileAttributesW(name.value().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The components of the path the system opened the handle at, links resolved; none where
// the system cannot tell (Wine's call fails past MAX_PATH).
std::optional<std::vector<std::wstring>> final_components(HANDLE handle)
{
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        DWORD const length = ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
        // Short of room the call answers the size it needs, or (Wine) 0 and ERROR_MORE_DATA.
        if (length == 0 && ::GetLastError() == ERROR_MORE_DATA && name.size() <= longest_path) {
            name.resize(name.size() * 2);
            continue;
        }
        if (length == 0)
            return std::nullopt;
        if (length < name.size()) {
            name.resize(length);
            return components(name);
        }
        name.resize(length + 1);
    }
}

// The first `count` components below the root: each there, none a link. 0, the system's
// error code, or `through_link`.
struct Checked {
    DWORD error = 0;
    bool through_link = false;
};

Checked check_way(ScopedPath const& path, std::size_t count)
{
    for (std::size_t at = 1; at <= count; ++at) {
        Handle step;
        if (DWORD error = open_not_following(path.leading(at), FILE_READ_ATTRIBUTES, OPEN_EXISTING, step))
            return {.error = error, .through_link = false};
        if (is_link(step.get()) || is_link_by_name(path.leading(at)))
            return {.error = 0, .through_link = true};
    }
    return {};
}

// Whether the opened handle really lies inside the path's scope folder: by the path the
// system opened it at, or, where the system cannot tell, by the way to it checked again now
// that it is open.
bool lies_in_root(HANDLE handle, ScopedPath const& path)
{
    Handle root;
    if (open_not_following(path.root, 0, OPEN_EXISTING, root) != 0)
        return false;
    auto const root_parts = final_components(root.get());
    auto const parts = final_components(handle);
    if (root_parts && parts)
        return !root_parts->empty() && starts_with_names(*parts, *root_parts);
    auto const way = check_way(path, path.relative.empty() ? 0 : path.relative.size() - 1);
    return way.error == 0 && !way.through_link;
}

struct Opened {
    Handle handle;
    DWORD error = 0;
    bool through_link = false;
};

// Opens the path without following a link on its way or at its end, and only where the
// opened file lies inside the scope's folder.
Opened open_in_scope(ScopedPath const& path, DWORD access, DWORD disposition)
{
    auto way = check_way(path, path.relative.empty() ? 0 : path.relative.size() - 1);
    if (way.error || way.through_link)
        return {.handle = {}, .error = way.error, .through_link = way.through_link};
    if (!path.relative.empty()) {
        // A link at the end is refused before a write could go through it.
        Handle last;
        if (open_not_following(path.full(), FILE_READ_ATTRIBUTES, OPEN_EXISTING, last) == 0 &&
            (is_link(last.get()) || is_link_by_name(path.full())))
            return {.handle = {}, .error = 0, .through_link = true};
    }
    Opened opened;
    opened.error = open_not_following(path.full(), access, disposition, opened.handle);
    if (opened.error == 0 && (is_link(opened.handle.get()) || !lies_in_root(opened.handle.get(), path)))
        return {.handle = {}, .error = 0, .through_link = true};
    return opened;
}

Result<Handle> open_or_refuse(ScopedPath const& path, DWORD access, DWORD disposition)
{
    auto opened = open_in_scope(path, access, disposition);
    if (opened.through_link)
        return link_refusal(path);
    if (opened.error)
        return failure(opened.error, path);
    return std::move(opened.handle);
}

// The system's name of the path once the way to its last component is checked, for the
// calls that act on that name itself.
Result<std::wstring> checked_last_name(ScopedPath const& path)
{
    if (path.relative.empty())
        return Error{"path " + reeltwine::quoted(path.shown) + " is an application folder itself"};
    auto way = check_way(path, path.relative.size() - 1);
    if (way.through_link)
        return link_refusal(path);
    if (way.error)
        return failure(way.error, path);
    auto name = files::system_path(path.full());
    if (name.is_error())
        return failure(ERROR_INVALID_NAME, path);
    return name.release_value();
}

bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

} // namespace

Result<bool> path_exists(Scope const& scope, std::string_view text)
{
    auto path = TRY(resolve_in_scope(scope, text));
    auto opened = open_in_scope(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING);
    if (opened.through_link)
        return link_refusal(path);
    if (is_missing(opened.error))
        return false;
    if (opened.error)
        return failure(opened.error, path);
    return true;
}

Result<void> create_file(Scope const& scope, std::string_view text)
{
    auto path = TRY(resolve_in_scope(scope, text));
    TRY(open_or_refuse(path, GENERIC_WRITE, CREATE_ALWAYS));
    return {};
}

Result<void> open_file(Scope const& scope, std::string_view text)
{
    auto path = TRY(resolve_in_scope(scope, text));
    TRY(open_or_refuse(path, GENERIC_READ, OPEN_EXISTING));
    return {};
}

Result<void> make_folder(Scope const& scope, std::string_view text)
{
    auto path = TRY(resolve_in_scope(scope, text));
    auto name = TRY(checked_last_name(path));
    if (!::CreateDirectoryW(name.c_str(), nullptr))
        return failure(::GetLastError(), path);
    return {};
}

Result<std::vector<FolderEntry>> list_folder(Scope const& scope, std::string_view text)
{
    auto path = TRY(resolve_in_scope(scope, text));
    auto folder = TRY(open_or_refuse(path, FILE_LIST_DIRECTORY, OPEN_EXISTING));
    auto pattern = files::system_path(path.full() / L"*");
    if (pattern.is_error())
        return failure(ERROR_INVALID_NAME, path);
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(pattern.value().c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return failure(::GetLastError(), path);
    std::vector<FolderEntry> entries;
    do {
        std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        bool const link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        bool const folder_entry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entries.push_back({.name = utf8_from_wide(name),
                           .is_directory = folder_entry && !link,
                           .is_file = !folder_entry && !link,
                           .is_symlink = link});
    } while (::FindNextFileW(search, &found));
    DWORD const ended = ::GetLastError();
    ::FindClose(search);
    if (ended != ERROR_NO_MORE_FILES)
        return failure(ended, path);
    return entries;
}

Result<Bytes> read_bytes(Scope const& scope, std::string_view text)
{
    auto path = TRY(resolve_in_scope(scope, text));
    auto file = TRY(open_or_refuse(path, GENERIC_READ, OPEN_EXISTING));
    Bytes contents;
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr))
            return failure(::GetLastError(), path);
        if (count == 0)
            return contents;
        contents.insert(contents.end(), buffer, buffer + count);
    }
}

Result<void> write_bytes(Scope const& scope, std::string_view text, Bytes const& data)
{
    auto path = TRY(resolve_in_scope(scope, text));
    auto file = TRY(open_or_refuse(path, GENERIC_WRITE, CREATE_ALWAYS));
    std::size_t written = 0;
    while (written < data.size()) {
        DWORD count = 0;
        DWORD const chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - written, 1u << 30));
        if (!::WriteFile(file.get(), data.data() + written, chunk, &count, nullptr))
            return failure(::GetLastError(), path);
        written += count;
    }
    return {};
}

Result<void> remove_entry(Scope const& scope, std::string_view text)
{
    auto path = TRY(resolve_in_scope(scope, text));
    auto name = TRY(checked_last_name(path));
    // The attributes of the name itself: a link to a folder goes as a folder, and only the link.
    DWORD const attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return failure(::GetLastError(), path);
    bool const removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(name.c_str())
                                                                : ::DeleteFileW(name.c_str());
    if (!removed)
        return failure(::GetLastError(), path);
    return {};
}

} // namespace reeltwine::fs_plugin
