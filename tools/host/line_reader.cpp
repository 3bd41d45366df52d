/*
 * Splits input into lines using one fixed 64 KiB buffer that refill() fills from the read
 * function, with m_begin and m_end marking the part not yet consumed. next() appends each piece up
 * to a line feed. Once a line passes the limit, next() drops what it held and keeps skipping until
 * a line feed or the end of input.
 */
#include "line_reader.h"

#include <algorithm>
#include <cstring>

namespace reeltwine::host {

namespace {

constexpr std::size_t read_size = 64 * 1024;

} // namespace

LineReader::LineReader(ReadSome input, std::size_t max_line_length)
    : m_input(std::move(input)), m_max_line_length(max_line_length), m_buffer(read_size)
{
}

bool LineReader::refill()
{
    m_begin = 0;
    // Clamped to the buffer size, so a read function that reports more than it was given cannot
    // push m_end past the buffer.
    m_end = std::min(m_input(m_buffer), m_buffer.size());
    return m_end > 0;
}

InputLine LineReader::next()
{
    std::string line;
    bool overlong = false;
    bool started = false;
    for (;;) {
        // At end of input, bytes read since the last feed are returned as a final line without a
        // feed; the CR strip happens only at a feed, so a trailing CR stays in that line.
        if (m_begin == m_end && !refill()) {
            if (!started)
                return EndOfInput{};
            if (overlong)
                return OverlongLine{};
            return CompleteLine{std::move(line)};
        }
        started = true;
        char const* start = m_buffer.data() + m_begin;
        std::size_t held = m_end - m_begin;
        auto const* feed = static_cast<char const*>(std::memchr(start, '\n', held));
        std::size_t piece = feed ? static_cast<std::size_t>(feed - start) : held;
        // With a limit of 10, 6 bytes held and a 5-byte piece, 11 > 10: the line is discarded, and
        // every later piece of it is skipped.
        if (!overlong && line.size() + piece > m_max_line_length) {
            overlong = true;
            // Swapping with an empty string releases the capacity, which clear() would keep.
            std::string().swap(line);
        }
        if (!overlong)
            line.append(start, piece);
        m_begin += piece;
        if (feed) {
            // Steps past the line feed itself, so the next call starts on the following line.
            ++m_begin;
            if (overlong)
                return OverlongLine{};
            // The CR may have come in an earlier piece than its line feed.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return CompleteLine{std::move(line)};
        }
    }
}

} // namespace reeltwine::host
