#pragma once

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The file calls of the subsystems, one form per system. Errors carry the system's text in
// the one OS-error form. On Windows every handle shares reading, writing and deleting, so
// an open file can be renamed or deleted as on Linux; a path whose component is a device
// name (CON, NUL, COM1, ...) or ends in a dot or a blank is refused there, since the system
// would open the device or a file of another name; paths past MAX_PATH are opened through
// the "\\?\" form.
namespace reeltwine::files {

// Every path made from text goes through here: MinGW's path(std::string) reads the ANSI
// code page, not UTF-8.
std::filesystem::path path_from_utf8(std::string_view text);
// A path as UTF-8 text: bytes that are not UTF-8 (Linux) and unpaired surrogates
// (Windows) become U+FFFD.
std::string utf8_from_path(std::filesystem::path const& path);
// A path as UTF-8 text when it is valid Unicode: UTF-8 bytes (Linux), UTF-16 without an
// unpaired surrogate (Windows); none otherwise.
std::optional<std::string> exact_utf8_from_path(std::filesystem::path const& path);
// A path as a child's argument: its bytes as they are on Linux, UTF-8 on Windows, where
// the process layer widens it again.
std::string argument_from_path(std::filesystem::path const& path);
// Whether "\" separates the components of a local path as "/" does.
bool backslash_separates_local_paths();
// Whether two names of entries in one folder name the same entry: equal bytes on Linux,
// equal ignoring case on Windows, as its file systems compare names.
bool same_file_name(std::filesystem::path const& a, std::filesystem::path const& b);

enum class Visibility { owner_only, readable_by_all };

// One open file, closed when dropped.
class File {
public:
    // Reading only; a pipe under the name does not stall the open.
    static Result<File> open_for_reading(std::filesystem::path const& path);
    static Result<File> open_for_reading_and_writing(std::filesystem::path const& path);
    // Writing only, every write at the end of the existing file.
    static Result<File> open_for_appending(std::filesystem::path const& path);
    // Writing only; created when missing, emptied when there.
    static Result<File> create_or_truncate(std::filesystem::path const& path);
    // Reading and writing; created when missing, kept as it is when there.
    static Result<File> open_or_create(std::filesystem::path const& path);
    // Reading and writing a file this call creates; none when the name is taken.
    static Result<std::optional<File>> create_new(std::filesystem::path const& path, Visibility visibility);

    File() = default;
    // Owns a descriptor (Linux) or HANDLE (Windows) that the platform's own code opened.
    explicit File(std::intptr_t handle) : m_handle(handle) {}
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(File const&) = delete;
    File& operator=(File const&) = delete;
    ~File();

    bool is_open() const { return m_handle != closed_handle; }

    // From the file's own position; 0 at the end.
    Result<std::size_t> read_some(std::span<std::uint8_t> buffer);
    // From `offset`; 0 at the end. On Windows the file's own position moves too.
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer);
    // All of `bytes`; `written` tells how far it got on a failure.
    Result<void> write_all(std::span<std::uint8_t const> bytes, std::size_t& written);
    Result<std::uint64_t> size() const;
    // Closes now and tells what closing reported (a write may fail only here).
    Result<void> close();

private:
    friend class ExclusiveLock;
    std::intptr_t release();
    // Closes `handle` the system's own way: the one part of closing that differs.
    static Result<void> close_handle(std::intptr_t handle);

    // A descriptor on Linux, a HANDLE on Windows; -1 is neither.
    static constexpr std::intptr_t closed_handle = -1;
    std::intptr_t m_handle = closed_handle;
};

// Holds an exclusive lock on a whole file against every other holder, in this process
// or another, until dropped.
class ExclusiveLock {
public:
    // Waits for the lock.
    static Result<ExclusiveLock> acquire(File file);

    ExclusiveLock(ExclusiveLock&&) noexcept = default;
    ExclusiveLock& operator=(ExclusiveLock&&) = delete;
    ~ExclusiveLock();

private:
    explicit ExclusiveLock(File file) : m_file(std::move(file)) {}
    File m_file;
};

// Puts `from` in the place of `to`, replacing a file there in one step.
Result<void> replace(std::filesystem::path const& from, std::filesystem::path const& to);
Result<void> remove(std::filesystem::path const& path);
// Whether something is there, following links.
bool exists(std::filesystem::path const& path);
// The size of what is there, following links.
Result<std::uint64_t> size_of(std::filesystem::path const& path);
Result<std::vector<std::uint8_t>> read_whole(std::filesystem::path const& path);

} // namespace reeltwine::files
