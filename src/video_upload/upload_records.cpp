/*
 * Turns the three upload records into JSON objects: each write_json overload passes every field of
 * its record, in the struct's declaration order, to write_record under a snake_case key of the
 * same name.
 */
#include "video_upload/upload_records.h"

#include "common/json_values.h"

namespace reeltwine {

void write_json(json::Writer& writer, StreamUploadSession const& session)
{
    write_record(writer, json_field("upload_id", session.upload_id), json_field("temp_file_path", session.temp_file_path),
                 json_field("chunk_size", session.chunk_size), json_field("expected_chunks", session.expected_chunks));
}

void write_json(json::Writer& writer, ChunkUploadResponse const& response)
{
    // file_path is optional in the record; how an absent path is written is left to json_field,
    // here and in the UploadStatus record below.
    write_record(writer, json_field("upload_id", response.upload_id), json_field("chunk_index", response.chunk_index),
                 json_field("bytes_written", response.bytes_written), json_field("total_bytes_written", response.total_bytes_written),
                 json_field("is_complete", response.is_complete), json_field("file_path", response.file_path));
}

void write_json(json::Writer& writer, UploadStatus const& status)
{
    write_record(writer, json_field("upload_id", status.upload_id), json_field("chunk_received", status.chunk_received),
                 json_field("total_chunks", status.total_chunks), json_field("is_complete", status.is_complete),
                 json_field("file_path", status.file_path));
}

} // namespace reeltwine
