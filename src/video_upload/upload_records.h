#pragma once

#include "common/json_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reeltwine {

// One chunk of a chunked upload in the Base64 form (`upload_video_chunk`).
struct UploadRequest {
    std::string filename; // not used
    std::string file_data; // Base64
    std::uint64_t chunk_index = 0;
    std::uint64_t total_chunks = 0;
    std::optional<std::string> upload_id;
};

// One chunk of a chunked upload as bytes (`upload_chunk_stream`).
struct ChunkUploadRequest {
    std::string upload_id;
    std::uint64_t chunk_index = 0; // echoed and logged; the data is appended in arrival order
    std::vector<std::uint8_t> chunk_data;
    bool is_final_chunk = false;
};

struct StreamUploadSession {
    std::string upload_id;
    std::string temp_file_path;
    std::uint64_t chunk_size = 0;
    std::uint64_t expected_chunks = 0;
};

struct ChunkUploadResponse {
    std::string upload_id;
    std::uint64_t chunk_index = 0;
    std::uint64_t bytes_written = 0;
    std::uint64_t total_bytes_written = 0;
    bool is_complete = false;
    std::optional<std::string> file_path;
};

struct UploadStatus {
    std::string upload_id;
    std::uint64_t chunk_received = 0;
    std::uint64_t total_chunks = 0;
    bool is_complete = false;
    std::optional<std::string> file_path;
};

void write_json(json::Writer& writer, StreamUploadSession const& session);
void write_json(json::Writer& writer, ChunkUploadResponse const& response);
void write_json(json::Writer& writer, UploadStatus const& status);

} // namespace reeltwine
