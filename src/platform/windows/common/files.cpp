/*
 * Windows file layer. Every path passes through system_path before CreateFileW, MoveFileExW or
 * DeleteFileW sees it; system_path refuses names the system would read as something else and
 * switches to the "\\?\" form past MAX_PATH. File keeps its HANDLE as an integer, and the openers
 * differ only in access, disposition and flags. Each opener shares reading, writing and deleting
 * with other openers. ExclusiveLock owns a File and holds a whole-file lock on it until it is
 * destroyed.
 */
#include "platform/files.h"

#include "common/os_error.h"
#include "platform/windows/common/system_path.h"
#include "platform/windows/common/wide_text.h"

#include <algorithm>
#include <array>
#include <utility>
#include <windows.h>

namespace reeltwine::files {

namespace {

// Other openers may read, write or delete the file while this handle is open; without this they
// would get a sharing violation.
constexpr DWORD share_everything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The longest path CreateFileW takes without the "\\?\" form, its closing NUL aside.
constexpr std::size_t longest_plain_path = MAX_PATH - 1;

Error system_error(DWORD code) { return Error{os_error_text(static_cast<int>(code))}; }
Error last_error() { return system_error(::GetLastError()); }

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool is_separator(wchar_t character) { return character == L'/' || character == L'\\'; }

// Only a to z shift, by 32 to A to Z. Non-ASCII letters stay as they are, so the device checks
// ignore ASCII case alone.
wchar_t upper_ascii(wchar_t character) { return character >= L'a' && character <= L'z' ? character - 32 : character; }

// Only `text` is folded, so `upper` must already be upper case. "cOm" against "COM" is equal,
// while "com" against "Com" is not.
bool equals_ignoring_ascii_case(std::wstring_view text, std::wstring_view upper)
{
    return text.size() == upper.size() &&
           std::equal(text.begin(), text.end(), upper.begin(), [](wchar_t a, wchar_t b) { return upper_ascii(a) == b; });
}

// CON, NUL, COM1, "nul.txt", "Com1 .mp4": the system opens the device, whatever the folder.
bool is_device_name(std::wstring_view component)
{
    // Only the part before the first dot counts, with trailing blanks cut: "Com1 .mp4" gives "Com1
    // " and then "Com1".
    auto stem = component.substr(0, component.find(L'.'));
    while (!stem.empty() && stem.back() == L' ')
        stem.remove_suffix(1);
    for (std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (equals_ignoring_ascii_case(stem, device))
            return true;
    }
    if (stem.size() != 4)
        return false;
    bool const numbered = equals_ignoring_ascii_case(stem.substr(0, 3), L"COM") || equals_ignoring_ascii_case(stem.substr(0, 3), L"LPT");
    wchar_t const digit = stem[3];
    // COM0 and LPT0 are not refused. The fourth character must be 1 to 9 or one of the three
    // further characters listed.
    return numbered && ((digit >= L'1' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3);
}

// A component the system would take for another name: a device, a trailing dot or blank
// (dropped when opening), a colon (a stream of another file).
bool is_refused_component(std::wstring_view component)
{
    // Empty components come from doubled or trailing separators, and the system resolves "." and
    // "..", so none of these is refused.
    if (component.empty() || component == L"." || component == L"..")
        return false;
    if (component.back() == L'.' || component.back() == L' ')
        return true;
    return component.find(L':') != std::wstring_view::npos || is_device_name(component);
}

} // namespace

// The whole path is checked, long form included. It comes back unchanged when it is already long
// form or short enough; only longer plain paths are rebuilt.
Result<std::wstring> system_path(std::filesystem::path const& path)
{
    std::wstring_view text = path.native();
    if (text.starts_with(L"\\\\.\\") || text.starts_with(L"//./"))
        return system_error(ERROR_INVALID_NAME); // the device namespace
    bool const long_form = text.starts_with(L"\\\\?\\");
    // Setting the prefix aside lets the drive check see "C:" at the start of "\\?\C:\x". Otherwise
    // "C:" would be a component with a colon and would be refused.
    auto rest = long_form ? text.substr(4) : text;
    // A drive ("C:") is the one place for a colon.
    if (rest.size() >= 2 && rest[1] == L':' && upper_ascii(rest[0]) >= L'A' && upper_ascii(rest[0]) <= L'Z')
        rest.remove_prefix(2);
    while (!rest.empty()) {
        auto end = std::find_if(rest.begin(), rest.end(), is_separator);
        auto component = rest.substr(0, static_cast<std::size_t>(end - rest.begin()));
        if (is_refused_component(component))
            return system_error(ERROR_INVALID_NAME);
        // The separator after each component is dropped with it. For "a\b", the first pass removes
        // "a\" and the second removes just "b", because min stops at the end.
        rest.remove_prefix(std::min(rest.size(), component.size() + 1));
    }
    // A plain path of exactly MAX_PATH - 1 characters passes as it is; one character more and it
    // is rebuilt below.
    if (long_form || text.size() <= longest_plain_path)
        return std::wstring(text);
    // Past MAX_PATH only the "\\?\" form opens: whole, with "\" alone, nothing relative.
    std::error_code error;
    // The long form takes no relative parts, so the path is made whole against the current folder.
    // lexically_normal then folds "." and ".." away.
    auto whole = std::filesystem::absolute(path, error);
    if (error)
        return system_error(static_cast<DWORD>(error.value()));
    std::wstring full = whole.lexically_normal().native();
    std::replace(full.begin(), full.end(), L'/', L'\\');
    // "\\server\share\x" becomes "\\?\UNC\server\share\x": the two leading backslashes are
    // replaced, not kept.
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

namespace {

Result<std::intptr_t> open_handle(std::filesystem::path const& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL)
{
    auto name = TRY(system_path(path));
    HANDLE handle = ::CreateFileW(name.c_str(), access, share_everything, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return last_error();
    return reinterpret_cast<std::intptr_t>(handle);
}

// ReadFile and WriteFile take a 32-bit count, so each call moves at most 1u << 30 bytes, and
// read_some may return fewer bytes than asked for.
DWORD chunk_of(std::size_t size) { return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)); }

} // namespace

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(wide_from_utf8(text)); }

std::string utf8_from_path(std::filesystem::path const& path) { return utf8_from_wide(path.native()); }

// Unlike utf8_from_path, this refuses rather than replaces: a lone surrogate, which UTF-8 cannot
// hold, gives nullopt instead of a text with U+FFFD.
std::optional<std::string> exact_utf8_from_path(std::filesystem::path const& path)
{
    std::wstring_view const text = path.native();
    for (std::size_t at = 0; at < text.size(); ++at) {
        bool const high = text[at] >= 0xD800 && text[at] <= 0xDBFF;
        bool const low = text[at] >= 0xDC00 && text[at] <= 0xDFFF;
        bool const paired = high && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF;
        if (low || (high && !paired))
            return std::nullopt;
        at += paired ? 1 : 0;
    }
    return utf8_from_wide(text);
}

std::string argument_from_path(std::filesystem::path const& path) { return utf8_from_wide(path.native()); }

bool backslash_separates_local_paths() { return true; }

// Passing TRUE makes CompareStringOrdinal ignore case by the system's own upper-casing, wider than
// the ASCII folding above. The texts are compared as given, with no path normalising.
bool same_file_name(std::filesystem::path const& a, std::filesystem::path const& b)
{
    auto const& left = a.native();
    auto const& right = b.native();
    return ::CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                  static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

Result<File> File::open_for_reading(std::filesystem::path const& path)
{
    return File(TRY(open_handle(path, GENERIC_READ, OPEN_EXISTING)));
}

Result<File> File::open_for_reading_and_writing(std::filesystem::path const& path)
{
    return File(TRY(open_handle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING)));
}

Result<File> File::open_for_appending(std::filesystem::path const& path)
{
    // Appending access without writing access: the system puts every write at the end.
    return File(TRY(open_handle(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_EXISTING)));
}

Result<File> File::create_or_truncate(std::filesystem::path const& path)
{
    return File(TRY(open_handle(path, GENERIC_WRITE, CREATE_ALWAYS)));
}

Result<File> File::open_or_create(std::filesystem::path const& path)
{
    return File(TRY(open_handle(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS)));
}

// When something already has the name, the result is an empty optional rather than an error; every
// other failure is an error.
Result<std::optional<File>> File::create_new(std::filesystem::path const& path, Visibility)
{
    // Who may read follows from the folder's access list.
    auto name = TRY(system_path(path));
    HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, share_everything, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD const code = ::GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
            return std::optional<File>();
        return system_error(code);
    }
    return std::optional<File>(File(reinterpret_cast<std::intptr_t>(handle)));
}

// A pipe whose writer has closed reports ERROR_BROKEN_PIPE, which counts as the end of input, just
// like the end of a file.
Result<std::size_t> File::read_some(std::span<std::uint8_t> buffer)
{
    DWORD got = 0;
    if (!::ReadFile(handle_of(m_handle), buffer.data(), chunk_of(buffer.size()), &got, nullptr)) {
        DWORD const code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE)
            return std::size_t{0};
        return system_error(code);
    }
    return static_cast<std::size_t>(got);
}

Result<std::size_t> File::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer)
{
    OVERLAPPED at{};
    // The 64-bit offset is split into the halves OVERLAPPED takes. For example, 0x100000010 gives
    // Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(handle_of(m_handle), buffer.data(), chunk_of(buffer.size()), &got, &at)) {
        DWORD const code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF)
            return std::size_t{0};
        return system_error(code);
    }
    return static_cast<std::size_t>(got);
}

// `written` holds the bytes already written even when an error returns, so the caller knows how
// far the write got. A call that takes nothing is an error rather than an endless loop.
Result<void> File::write_all(std::span<std::uint8_t const> bytes, std::size_t& written)
{
    written = 0;
    while (written < bytes.size()) {
        DWORD count = 0;
        if (!::WriteFile(handle_of(m_handle), bytes.data() + written, chunk_of(bytes.size() - written), &count, nullptr))
            return last_error();
        if (count == 0)
            return Error{"failed to write whole buffer"};
        written += count;
    }
    return {};
}

Result<std::uint64_t> File::size() const
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_of(m_handle), &size))
        return last_error();
    return static_cast<std::uint64_t>(size.QuadPart);
}

Result<void> File::close_handle(std::intptr_t handle)
{
    if (!::CloseHandle(handle_of(handle)))
        return last_error();
    return {};
}

// LOCKFILE_FAIL_IMMEDIATELY is not set, so the call waits for any other holder. Offset 0 with
// MAXDWORD in both length halves covers every byte. If locking fails, the moved-in File closes
// with the parameter.
Result<ExclusiveLock> ExclusiveLock::acquire(File file)
{
    OVERLAPPED whole{};
    if (!::LockFileEx(handle_of(file.m_handle), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole))
        return last_error();
    return ExclusiveLock(std::move(file));
}

ExclusiveLock::~ExclusiveLock()
{
    // The system frees a closed handle's locks only when it gets round to it: let go first.
    if (m_file.is_open()) {
        OVERLAPPED whole{};
        ::UnlockFileEx(handle_of(m_file.m_handle), 0, MAXDWORD, MAXDWORD, &whole);
    }
}

namespace {

// Opens what the path names, following links, for its attributes only; folders too.
Result<File> open_for_attributes(std::filesystem::path const& path)
{
    // No access asked for, so no other opener's sharing stands in the way.
    return File(TRY(open_handle(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS)));
}

} // namespace

Result<void> replace(std::filesystem::path const& from, std::filesystem::path const& to)
{
    auto const source = TRY(system_path(from));
    auto const target = TRY(system_path(to));
    if (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
        return last_error();
    return {};
}

Result<void> remove(std::filesystem::path const& path)
{
    auto const name = TRY(system_path(path));
    if (!::DeleteFileW(name.c_str()))
        return last_error();
    return {};
}

// Any failure counts as absent, so a refused name, or a path that cannot be opened even for
// attributes, also gives false.
bool exists(std::filesystem::path const& path) { return open_for_attributes(path).has_value(); }

Result<std::uint64_t> size_of(std::filesystem::path const& path)
{
    auto file = TRY(open_for_attributes(path));
    return file.size();
}

} // namespace reeltwine::files
