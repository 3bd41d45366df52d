/*
 * Serves reads at any position from one 8 KiB window of the file. The window is refilled, starting
 * at the current position, whenever a read needs a byte outside it.
 */
#include "video_processor/buffered_file_reader.h"

#include <cstring>

namespace reeltwine {

Result<void> BufferedFileReader::read_exact(std::uint8_t* out, std::size_t count)
{
    while (count > 0) {
        bool buffered = m_position >= m_buffer_start && m_position - m_buffer_start < m_buffer_length;
        if (!buffered) {
            // A position beyond INT64_MAX is reported as the end of the file, not read.
            if (m_position > static_cast<std::uint64_t>(INT64_MAX))
                return Error{"unexpected end of file"};
            // A refill may be short; the bytes it did get are used. Only a read of zero bytes ends
            // the request with an error.
            auto got = TRY(m_file.read_at(m_position, m_buffer));
            if (got == 0)
                return Error{"unexpected end of file"};
            m_buffer_start = m_position;
            m_buffer_length = got;
        }
        std::size_t offset = static_cast<std::size_t>(m_position - m_buffer_start);
        std::size_t take = std::min(count, m_buffer_length - offset);
        std::memcpy(out, m_buffer.data() + offset, take);
        out += take;
        count -= take;
        m_position += take;
    }
    return {};
}

} // namespace reeltwine
