#pragma once

#include "common/result.h"
#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace reeltwine {

// Appends to a file through an 8,192-byte buffer: small writes collect in the buffer, a
// write at least as large as the buffer goes straight to the file after what is buffered.
// Hand-written because stdio streams hide how much of a failed write reached the file.
class BufferedWriter {
public:
    static constexpr std::size_t capacity = 8192;

    explicit BufferedWriter(files::File file) : m_file(std::move(file)) { m_buffer.reserve(capacity); }

    // All of `bytes` or an error with the system's text; after an error part of them may
    // be in the file and part in the buffer.
    Result<void> write_all(std::span<std::uint8_t const> bytes);

    // Hands every buffered byte to the file.
    Result<void> flush();

private:
    Result<void> write_to_file(std::span<std::uint8_t const> bytes, std::size_t& written);

    files::File m_file;
    std::vector<std::uint8_t> m_buffer;
};

} // namespace reeltwine
