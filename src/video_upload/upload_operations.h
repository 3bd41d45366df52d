#pragma once

#include "common/result.h"
#include "video_upload/upload_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reeltwine {

// The upload operations. They run to the end on the calling thread, waiting for the
// sessions' lock and writing files under it. Every failure carries one message.

// Opens a chunked session for a file of `file_size` bytes sent in chunks of `chunk_size`.
Result<StreamUploadSession> create_upload_session(std::string const& filename, std::uint64_t file_size, std::uint64_t chunk_size);

// Opens a chunked session that assumes a 50 MiB file split into `total_chunks` chunks;
// gives only the upload id.
Result<std::string> create_upload_session_by_chunks(std::string const& filename, std::uint64_t total_chunks);

// Appends a chunk after everything received before.
Result<ChunkUploadResponse> write_upload_chunk(ChunkUploadRequest const& request);

// Appends a Base64 chunk; the chunk whose index is the last of `total_chunks` is final.
Result<UploadStatus> upload_chunk_from_request(UploadRequest const& request);

Result<ChunkUploadResponse> get_upload_session_status(std::string const& upload_id);

// Removes the session and deletes its file; an unknown id is no error.
void cleanup_upload_session(std::string const& upload_id);

// Saves a whole file in a session of its own, already complete; gives the file's path.
Result<std::string> write_complete_file_upload(std::string const& filename, std::vector<std::uint8_t> data);
Result<std::string> upload_complete_file_base64(std::string const& filename, std::string_view file_data);

// Whether the extension of the name's last component (slash or backslash separated) is
// one of the eight accepted video extensions, compared lower-cased.
bool is_supported_video_file(std::string_view name);

// The name a session's file was received under, when `path` is the path of a session's
// file; none otherwise.
std::optional<std::string> received_name_of_upload(std::string_view path);

} // namespace reeltwine
