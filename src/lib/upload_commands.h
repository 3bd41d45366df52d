/*
 * Declares the upload command bodies and tells the argument layer how to read their two request
 * records. Each RecordFields specialization gives a record's name and a tuple of fields. Each
 * field pairs a key text, an argument kind and the member the key belongs to, so the keys must
 * match what the page sends.
 */
#pragma once

#include "app_base/argument_kinds.h"
#include "app_base/record_kind.h"
#include "common/result.h"
#include "runtime/scheduler.h"
#include "video_upload/upload_records.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace reeltwine {

// Bodies of the commands that hand video data from the page to the upload sessions.
// Those that carry a file name refuse one without an accepted extension first.
runtime::Task<Result<StreamUploadSession>> start_stream_upload(std::string filename, std::uint64_t file_size, std::uint64_t chunk_size);
// Takes no file name, so no extension check applies to a chunk.
runtime::Task<Result<ChunkUploadResponse>> upload_chunk_stream(ChunkUploadRequest request);
runtime::Task<Result<std::string>> upload_complete_file_stream(std::string filename, std::vector<std::uint8_t> file_data);
// The same session lookup that get_upload_status uses, returned as the chunk response record.
runtime::Task<Result<ChunkUploadResponse>> get_upload_progress(std::string upload_id);
// The session is sized by a count of chunks rather than by bytes.
runtime::Task<Result<std::string>> start_video_upload(std::string filename, std::uint64_t total_chunks);
runtime::Task<Result<UploadStatus>> upload_video_chunk(UploadRequest request);
// file_data arrives as text and goes to the base64 upload operation, not to the byte writer.
runtime::Task<Result<std::string>> upload_complete_video_file(std::string filename, std::string file_data);
// Built from get_upload_progress's record and reshaped into UploadStatus.
runtime::Task<Result<UploadStatus>> get_upload_status(std::string upload_id);
// Succeeds whether or not the id named a session.
runtime::Task<Result<void>> cleanup_video_upload(std::string upload_id);

namespace arguments {

// Ties ChunkUploadRequest's members to the keys read from the command's arguments.
template <>
struct RecordFields<ChunkUploadRequest> {
    static constexpr std::string_view name = "ChunkUploadRequest";
    // chunk_data is read with the byte-array kind, unlike UploadRequest's file_data, which is
    // text.
    static constexpr auto fields = std::make_tuple(field<Text>("upload_id", &ChunkUploadRequest::upload_id),
                                                   field<U64>("chunk_index", &ChunkUploadRequest::chunk_index),
                                                   field<ByteArray>("chunk_data", &ChunkUploadRequest::chunk_data),
                                                   field<Boolean>("is_final_chunk", &ChunkUploadRequest::is_final_chunk));
};

// Ties UploadRequest's members to their keys; chunk_index and total_chunks are read as unsigned
// 64-bit numbers.
template <>
struct RecordFields<UploadRequest> {
    static constexpr std::string_view name = "UploadRequest";
    // upload_id is the only field read with an optional kind.
    static constexpr auto fields = std::make_tuple(field<Text>("filename", &UploadRequest::filename),
                                                   field<Text>("file_data", &UploadRequest::file_data),
                                                   field<U64>("chunk_index", &UploadRequest::chunk_index),
                                                   field<U64>("total_chunks", &UploadRequest::total_chunks),
                                                   field<OptionalText>("upload_id", &UploadRequest::upload_id));
};

} // namespace arguments

} // namespace reeltwine
