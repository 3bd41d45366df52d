/*
 * Handles the page's uploads, both chunked ones into a temporary file and whole files written at
 * once. A chunked session is created with its sizes checked, a NamedTempFile and a second handle
 * on it for the SessionWriter, and is registered in the shared upload_sessions map under a new
 * UUID. Each chunk then finds its session under the map's mutex, appends through the writer and
 * calls close_files once the final flag or the declared size arrives. A whole-file upload
 * registers a session that is complete from the start. received_name_of_upload maps a temporary
 * path back to the name the file arrived under.
 */
#include "video_upload/upload_operations.h"

#include "video_upload/buffered_writer.h"

#include "common/base64.h"
#include "common/output.h"
#include "common/text_format.h"
#include "common/uuid.h"
#include "platform/files.h"
#include "video_processor/video_extension.h"
#include "video_upload/upload_sessions.h"

#include <cmath>

namespace reeltwine {

namespace {

// 10 × 1,048,576 bytes, the upper bound for chunk_size.
constexpr std::uint64_t largest_chunk_size = 10'485'760;
// 50 × 1,048,576 bytes, the file size given to a session created from a chunk count alone; it sets
// that session's chunk size and the byte count at which it completes.
constexpr std::uint64_t assumed_file_size = 52'428'800;

std::string bool_text(bool value) { return value ? "true" : "false"; }

// ceil(file_size / chunk_size) in double precision, saturating where the quotient leaves
// the 64-bit range (2^64 and beyond would not convert).
std::uint64_t expected_chunk_count(std::uint64_t file_size, std::uint64_t chunk_size)
{
    // For 100 bytes in 30-byte chunks: 100 / 30 = 3.33, rounded up to 4. A file_size near
    // UINT64_MAX converts to 2^64 as a double, which the check below catches.
    double chunks = std::ceil(static_cast<double>(file_size) / static_cast<double>(chunk_size));
    if (chunks >= 18446744073709551616.0)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(chunks);
}

ChunkUploadResponse status_of(std::string const& upload_id, UploadSession const& session)
{
    // Complete by bytes alone, since the final flag is not kept in the session; a session that
    // ended by its final flag with fewer bytes than file_size reads as not complete here.
    bool complete = session.total_bytes_written >= session.file_size;
    if (complete)
        print_out("Upload complete: " + std::to_string(session.total_bytes_written) + " bytes written");
    // chunk_index carries the count of chunks received, and bytes_written is 0 because no chunk is
    // written by this call.
    return ChunkUploadResponse{
        .upload_id = upload_id,
        .chunk_index = session.chunks_received,
        .bytes_written = 0,
        .total_bytes_written = session.total_bytes_written,
        .is_complete = complete,
        .file_path = complete ? std::optional<std::string>(files::utf8_from_path(session.temp_file.path())) : std::nullopt,
    };
}

} // namespace

Result<StreamUploadSession> create_upload_session(std::string const& filename, std::uint64_t file_size, std::uint64_t chunk_size)
{
    print_out("Starting stream upload: " + log_text(filename) + " (" + std::to_string(file_size) + " bytes, " + std::to_string(chunk_size) +
              " byte chunks)");
    if (file_size == 0)
        return Error{"Cannot upload empty file"};
    // A zero or over-large chunk size is refused before any file is made; file_size has no upper
    // bound beyond being nonzero.
    if (chunk_size == 0 || chunk_size > largest_chunk_size)
        return Error{"Invalid chunk size: " + std::to_string(chunk_size) + ". Must be between 1 and 10MB"};
    auto upload_id = new_uuid_v4();
    print_out("Creating upload session: " + std::to_string(file_size) + " bytes, " + std::to_string(chunk_size) + " byte chunks");

    auto failed = [&](std::string const& reason) { return Error{"Failed to create upload session for " + filename + ": " + reason}; };
    auto temp_file = NamedTempFile::create();
    if (temp_file.is_error())
        return failed("Failed to create temporary file: " + temp_file.error().message + ". Check temp directory permissions.");
    // The file is new and empty, so the reopened handle's offset 0 is already its end, as for_file
    // expects; the NamedTempFile keeps its own handle and deletes the file when the session goes.
    auto second_handle = temp_file->reopen();
    if (second_handle.is_error()) // dropping the temporary file deletes it
        return failed("Failed to reopen temporary file: " + second_handle.error().message + ". Check file system permissions.");

    auto expected_chunks = expected_chunk_count(file_size, chunk_size);
    auto temp_file_path = files::utf8_from_path(temp_file->path());
    print_out("Upload session created: temp file at " + log_text(temp_file_path) + ", expecting " + std::to_string(expected_chunks) + " chunks");
    auto writer = SessionWriter::for_file(temp_file->path(), second_handle.release_value());
    UploadSession session{
        .temp_file = temp_file.release_value(),
        .writer = std::move(writer),
        .file_size = file_size,
        .chunks_received = 0,
        .total_bytes_written = 0,
        .expected_chunks = expected_chunks,
        .received_name = filename,
    };
    {
        // Registered only after every step that can fail, so a failed create leaves nothing in the
        // map.
        auto& sessions = upload_sessions();
        std::lock_guard lock(sessions.mutex);
        sessions.sessions.insert_or_assign(upload_id, std::move(session));
        print_out("Upload session started: ID=" + upload_id + ", temp_file=" + log_text(temp_file_path) +
                  ", expected_chunks=" + std::to_string(expected_chunks));
    }
    return StreamUploadSession{
        .upload_id = upload_id,
        .temp_file_path = temp_file_path,
        .chunk_size = chunk_size,
        .expected_chunks = expected_chunks,
    };
}

Result<std::string> create_upload_session_by_chunks(std::string const& filename, std::uint64_t total_chunks)
{
    // No chunk size follows from zero chunks.
    if (total_chunks == 0)
        return Error{"Invalid chunk count: 0. Must be at least 1"};
    // Chunk size is 52,428,800 / total_chunks: 5 chunks give exactly 10,485,760 and are accepted,
    // 4 give 13,107,200 and fail as an invalid chunk size, and more than 52,428,800 chunks give 0,
    // which also fails.
    auto session = create_upload_session(filename, assumed_file_size, assumed_file_size / total_chunks);
    if (session.is_error())
        return session.release_error();
    return session->upload_id;
}

Result<ChunkUploadResponse> write_upload_chunk(ChunkUploadRequest const& request)
{
    auto const& upload_id = request.upload_id;
    std::uint64_t length = request.chunk_data.size();
    print_out("Uploading chunk: ID=" + log_text(upload_id) + ", index=" + std::to_string(request.chunk_index) + ", size=" + std::to_string(length) +
              " bytes, final=" + bool_text(request.is_final_chunk));
    // Refused before the session is looked up, so an empty chunk neither counts as received nor
    // finishes the upload.
    if (request.chunk_data.empty())
        return Error{"Chunk data is empty for upload " + upload_id};

    auto& sessions = upload_sessions();
    // The map's lock is held across the file write and the close, so chunks for all sessions are
    // written one at a time.
    std::lock_guard lock(sessions.mutex);
    auto found = sessions.sessions.find(upload_id);
    if (found == sessions.sessions.end())
        return Error{"Upload session not found: " + upload_id + ". Session may have expired or been cleaned up."};
    auto& session = found->second;

    // On failure the counters stay as they were, though part of the chunk may already sit in the
    // file or the buffer.
    auto written = session.writer.write_all(request.chunk_data);
    if (written.is_error()) {
        return Error{"Failed to write chunk " + std::to_string(request.chunk_index) + " for upload " + upload_id +
                     ": Failed to write chunk to file: " + written.error().message + ". Check disk space and permissions."};
    }
    session.chunks_received += 1;
    session.total_bytes_written += length;
    print_out("Chunk " + std::to_string(session.chunks_received) + " written: " + std::to_string(length) + " bytes (total: " +
              std::to_string(session.total_bytes_written) + "/" + std::to_string(session.file_size) + ")");

    bool reached_size = session.total_bytes_written >= session.file_size;
    // Either signal ends the upload. For a session made from a chunk count, file_size is
    // 52,428,800, so a smaller file finishes only through its final flag.
    bool complete = request.is_final_chunk || reached_size;
    // Only completion by size without the final flag logs this line; the final-flag case logs its
    // own lines below.
    if (reached_size && !request.is_final_chunk)
        print_out("Upload complete: " + std::to_string(session.total_bytes_written) + " bytes written");
    std::optional<std::string> file_path;
    if (complete) {
        // When closing fails, the counters already include this chunk while the caller gets an
        // error.
        auto flushed = session.close_files();
        if (flushed.is_error())
            return Error{"Failed to finalize upload " + upload_id + ": Failed to flush file data: " + flushed.error().message + ". Check disk space."};
        print_out("Upload finalized: " + std::to_string(session.chunks_received) + " chunks, " + std::to_string(session.total_bytes_written) +
                  " bytes");
        print_out("Upload " + upload_id + " completed successfully");
        file_path = files::utf8_from_path(session.temp_file.path());
        print_out("Upload " + upload_id + " complete. File saved to: " + log_text(*file_path));
    }
    return ChunkUploadResponse{
        .upload_id = upload_id,
        .chunk_index = request.chunk_index,
        .bytes_written = length,
        .total_bytes_written = session.total_bytes_written,
        .is_complete = complete,
        .file_path = std::move(file_path),
    };
}

Result<UploadStatus> upload_chunk_from_request(UploadRequest const& request)
{
    if (!request.upload_id)
        return Error{"Upload ID is required for chunk upload"};
    auto bytes = base64_decode(request.file_data);
    if (bytes.is_error())
        return Error{"Failed to decode chunk data: " + bytes.error().message};
    // For chunks 0, 1 and 2 of total_chunks 3, only index 2 gives 3 == 3 and marks the upload
    // final.
    bool is_final = request.chunk_index + 1 == request.total_chunks; // wraps like the page's own count
    auto response = write_upload_chunk(ChunkUploadRequest{
        .upload_id = *request.upload_id,
        .chunk_index = request.chunk_index,
        .chunk_data = bytes.release_value(),
        .is_final_chunk = is_final,
    });
    if (response.is_error())
        return response.release_error();
    // chunk_received echoes the request's index, not the session's count.
    return UploadStatus{
        .upload_id = *request.upload_id,
        .chunk_received = request.chunk_index,
        .total_chunks = request.total_chunks,
        .is_complete = response->is_complete,
        .file_path = std::move(response->file_path),
    };
}

Result<ChunkUploadResponse> get_upload_session_status(std::string const& upload_id)
{
    auto& sessions = upload_sessions();
    std::lock_guard lock(sessions.mutex);
    auto found = sessions.sessions.find(upload_id);
    if (found == sessions.sessions.end())
        return Error{"Upload session not found: " + upload_id};
    return status_of(upload_id, found->second);
}

void cleanup_upload_session(std::string const& upload_id)
{
    auto& sessions = upload_sessions();
    std::lock_guard lock(sessions.mutex);
    // Erasing destroys the session and with it its NamedTempFile, which deletes the file; an
    // unknown id is passed over silently.
    if (sessions.sessions.erase(upload_id) > 0)
        print_out("Cleaned up upload session: " + upload_id);
}

Result<std::string> write_complete_file_upload(std::string const& filename, std::vector<std::uint8_t> data)
{
    std::uint64_t size = data.size();
    auto length = std::to_string(size);
    print_out("Uploading complete file: " + log_text(filename) + " (" + length + " bytes)");
    print_out("Windows upload - filename: " + log_text(filename) + ", data length: " + length);
    // Refused before any temporary file is created.
    if (data.empty())
        return Error{"Cannot upload empty file: " + filename};

    auto data_file = NamedTempFile::create();
    if (data_file.is_error())
        return Error{"Failed to create temporary file for " + filename + ": " + data_file.error().message + ". Check temp directory permissions."};
    std::size_t count = 0;
    // Written straight through the temporary file's own handle, with no buffering; on failure the
    // NamedTempFile is dropped and deletes its file.
    auto written = data_file->file().write_all(data, count);
    if (written.is_error())
        return Error{"Failed to write file data for " + filename + ": " + written.error().message + ". Check disk space."};
    data = {}; // the file holds the bytes now; no need to keep a second copy while the session lives
    auto path = files::utf8_from_path(data_file->path());
    auto upload_id = new_uuid_v4();

    // A second temporary file only gives the session a writer with no path; its handle outlives
    // the placeholder's file.
    auto placeholder = NamedTempFile::create();
    if (placeholder.is_error())
        return Error{"Failed to create dummy file for session: " + placeholder.error().message};
    auto placeholder_handle = placeholder->reopen();
    if (placeholder_handle.is_error())
        return Error{"Failed to create dummy writer: " + placeholder_handle.error().message};

    // One chunk of the full size from the start, so the session's status reads as complete and
    // names the data file's path.
    UploadSession session{
        .temp_file = data_file.release_value(),
        .writer = SessionWriter::for_placeholder(placeholder_handle.release_value()),
        .file_size = size,
        .chunks_received = 1,
        .total_bytes_written = size,
        .expected_chunks = 1,
        .received_name = filename,
    };
    // Complete from the start. Its writer has nothing buffered, so closing cannot fail.
    (void)session.close_files();
    {
        auto& sessions = upload_sessions();
        std::lock_guard lock(sessions.mutex);
        sessions.sessions.insert_or_assign(upload_id, std::move(session));
        print_out("Complete file upload successful: " + log_text(filename) + " -> " + log_text(path) + " (session: " + upload_id + ")");
    }
    // `placeholder` deletes its file when it goes; chunks appended to the session land in no file.
    return path;
}

Result<std::string> upload_complete_file_base64(std::string const& filename, std::string_view file_data)
{
    auto bytes = base64_decode(file_data);
    if (bytes.is_error())
        return Error{"Failed to decode file data: " + bytes.error().message};
    return write_complete_file_upload(filename, bytes.release_value());
}

bool is_supported_video_file(std::string_view name)
{
    return is_accepted_video_extension(lowered_extension(name, PathSeparators::SlashAndBackslash));
}

std::optional<std::string> received_name_of_upload(std::string_view path)
{
    auto& sessions = upload_sessions();
    std::lock_guard lock(sessions.mutex);
    // A linear scan that compares the UTF-8 path text exactly; the first session whose temporary
    // file has that path gives its received name, and a path with no session gives none.
    for (auto const& [id, session] : sessions.sessions) {
        if (files::utf8_from_path(session.temp_file.path()) == path)
            return session.received_name;
    }
    return std::nullopt;
}

} // namespace reeltwine
