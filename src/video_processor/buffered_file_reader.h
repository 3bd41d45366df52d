#pragma once

#include "common/result.h"
#include "platform/files.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace reeltwine {

// Reads a file at any position through one 8,192-byte buffer, so that walking a box
// structure costs a read per 8 KiB at most and skipping over media data costs nothing.
class BufferedFileReader {
public:
    static constexpr std::size_t buffer_capacity = 8192;

    explicit BufferedFileReader(files::File& file) : m_file(file) {}

    std::uint64_t position() const { return m_position; }
    void seek(std::uint64_t position) { m_position = position; }

    // Exactly `count` bytes from the current position; the end of the file is an error.
    Result<void> read_exact(std::uint8_t* out, std::size_t count);

private:
    files::File& m_file;
    std::uint64_t m_position = 0;
    std::uint64_t m_buffer_start = 0;
    std::size_t m_buffer_length = 0;
    std::array<std::uint8_t, buffer_capacity> m_buffer{};
};

} // namespace reeltwine
