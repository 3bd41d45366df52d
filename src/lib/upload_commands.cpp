/*
 * Adapts the upload operations to coroutine command bodies. Each command that is given a file name
 * first checks its extension, then calls the matching synchronous operation and returns that
 * result unchanged. None of them awaits anything. get_upload_status reshapes a session's progress
 * record into the status form, and cleanup_video_upload reports success whatever the cleanup did.
 */
#include "lib/upload_commands.h"

#include "video_upload/upload_operations.h"

namespace reeltwine {

namespace {

// One error text, shared by the four commands that check the extension.
Error unsupported_format() { return Error{"Unsupported video format"}; }

} // namespace

runtime::Task<Result<StreamUploadSession>> start_stream_upload(std::string filename, std::uint64_t file_size, std::uint64_t chunk_size)
{
    // The extension is checked before create_upload_session is called, so a refused name never
    // reaches the session layer.
    if (!is_supported_video_file(filename))
        co_return unsupported_format();
    co_return create_upload_session(filename, file_size, chunk_size);
}

// There is no file name here, so there is no extension check; the operation's result is passed on
// as is.
runtime::Task<Result<ChunkUploadResponse>> upload_chunk_stream(ChunkUploadRequest request) { co_return write_upload_chunk(request); }

runtime::Task<Result<std::string>> upload_complete_file_stream(std::string filename, std::vector<std::uint8_t> file_data)
{
    if (!is_supported_video_file(filename))
        co_return unsupported_format();
    co_return write_complete_file_upload(filename, std::move(file_data));
}

runtime::Task<Result<ChunkUploadResponse>> get_upload_progress(std::string upload_id) { co_return get_upload_session_status(upload_id); }

runtime::Task<Result<std::string>> start_video_upload(std::string filename, std::uint64_t total_chunks)
{
    if (!is_supported_video_file(filename))
        co_return unsupported_format();
    co_return create_upload_session_by_chunks(filename, total_chunks);
}

runtime::Task<Result<UploadStatus>> upload_video_chunk(UploadRequest request) { co_return upload_chunk_from_request(request); }

runtime::Task<Result<std::string>> upload_complete_video_file(std::string filename, std::string file_data)
{
    if (!is_supported_video_file(filename))
        co_return unsupported_format();
    co_return upload_complete_file_base64(filename, file_data);
}

runtime::Task<Result<UploadStatus>> get_upload_status(std::string upload_id)
{
    // Any error from the session lookup passes through unchanged: release_error moves it out of
    // progress.
    auto progress = get_upload_session_status(upload_id);
    if (progress.is_error())
        co_return progress.release_error();
    // The status form counts chunks received and always reports one chunk in total.
    co_return UploadStatus{
        .upload_id = progress->upload_id,
        .chunk_received = progress->chunk_index,
        .total_chunks = 1,
        .is_complete = progress->is_complete,
        .file_path = progress->file_path,
    };
}

// Returns success in every case, because the cleanup call's outcome is not checked here.
runtime::Task<Result<void>> cleanup_video_upload(std::string upload_id)
{
    // Called for any id, known or not; nothing is validated before it.
    cleanup_upload_session(upload_id);
    co_return Result<void>{};
}

} // namespace reeltwine
