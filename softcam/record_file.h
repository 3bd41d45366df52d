#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

namespace reeltwine::softcam {

// A record file, created or emptied on opening and closed when it goes. One form per
// system (linux/, windows/).
class RecordFile {
public:
    static std::unique_ptr<RecordFile> create(std::filesystem::path const& path);
    ~RecordFile();
    RecordFile(RecordFile const&) = delete;
    RecordFile& operator=(RecordFile const&) = delete;

    // Writes the pieces in order and whole; false when the file takes no more.
    bool write(std::span<std::span<std::uint8_t const> const> pieces);

private:
    explicit RecordFile(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle; // the system's descriptor or handle
};

// An environment variable's value as a path, read in the system's own text form (UTF-16
// on Windows, so a folder with non-ASCII characters survives); none when unset or empty.
std::optional<std::filesystem::path> path_from_environment(char const* name);

// A clock that never goes back, in nanoseconds from an arbitrary start.
std::uint64_t monotonic_nanoseconds();

} // namespace reeltwine::softcam
