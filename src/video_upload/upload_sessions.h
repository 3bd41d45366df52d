#pragma once

#include "common/result.h"
#include "video_upload/session_writer.h"
#include "video_upload/temp_file.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace reeltwine {

// Video data received from the page, held in a temporary file until the session is
// removed; dropping the session deletes the file.
struct UploadSession {
    NamedTempFile temp_file;
    // For a chunked session on `temp_file`'s file; for a complete file on a placeholder
    // that is deleted at once, so that chunks appended to it land in no file.
    SessionWriter writer;
    std::uint64_t file_size = 0;
    std::uint64_t chunks_received = 0;
    std::uint64_t total_bytes_written = 0;
    std::uint64_t expected_chunks = 0;
    // The name the data came with: the temporary file has no extension, so this name's
    // extension tells the loader the file's format.
    std::string received_name;

    // Once an upload is complete: everything written goes to the file and both handles
    // close, so that sessions kept for the rest of the run hold no descriptor. The file
    // stays until the session goes.
    Result<void> close_files();
};

// The process-wide sessions by upload id. The mutex blocks (it is held across file
// writes, never across a suspension) and is never held together with another lock.
struct UploadSessions {
    std::mutex mutex;
    std::unordered_map<std::string, UploadSession> sessions;
};

UploadSessions& upload_sessions();

} // namespace reeltwine
