#pragma once

#include "common/result.h"
#include "platform/files.h"
#include "video_upload/buffered_writer.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace reeltwine {

// Where a session's chunks go. Sessions live until they are cleaned up, which the page
// never asks for, so a completed upload lets go of its descriptor: the buffered writer
// is dropped once everything is in the file, and a later chunk opens the file again and
// appends at its end.
class SessionWriter {
public:
    // Appends to the file at `path`; `file` is a handle on it at its end.
    static SessionWriter for_file(std::filesystem::path path, files::File file);
    // Writes into a placeholder that is already deleted: once closed, bytes land in no file.
    static SessionWriter for_placeholder(files::File file);

    Result<void> write_all(std::span<std::uint8_t const> bytes);

    // Hands every buffered byte to the file and closes the descriptor; after a failure
    // the buffered bytes and the descriptor stay.
    Result<void> flush_and_close();

private:
    SessionWriter(std::optional<std::filesystem::path> path, files::File file)
        : m_path(std::move(path)), m_writer(std::in_place, std::move(file))
    {
    }

    // None for a placeholder.
    std::optional<std::filesystem::path> m_path;
    std::optional<BufferedWriter> m_writer;
};

} // namespace reeltwine
