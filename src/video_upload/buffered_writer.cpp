/*
 * Gathers small writes in m_buffer and flushes what is buffered before any write that would
 * overflow it.
 */
#include "video_upload/buffered_writer.h"

namespace reeltwine {

Result<void> BufferedWriter::write_to_file(std::span<std::uint8_t const> bytes, std::size_t& written)
{
    return m_file.write_all(bytes, written);
}

Result<void> BufferedWriter::flush()
{
    std::size_t written = 0;
    auto outcome = write_to_file(m_buffer, written);
    // What reached the file leaves the buffer even when the rest failed.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(written));
    return outcome;
}

Result<void> BufferedWriter::write_all(std::span<std::uint8_t const> bytes)
{
    // With 8,000 bytes buffered, a 500-byte write flushes them and then goes into the emptied
    // buffer; a 9,000-byte write flushes and then goes straight to the file.
    if (bytes.size() > capacity - m_buffer.size())
        TRY(flush());
    // Only reached with an empty buffer, so bytes reach the file in call order.
    if (bytes.size() >= capacity) {
        std::size_t written = 0;
        return write_to_file(bytes, written);
    }
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    return {};
}

} // namespace reeltwine
