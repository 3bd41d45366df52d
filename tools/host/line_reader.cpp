#include "line_reader.h"

#include <algorithm>
#include <cstring>

namespace reeltwine::host {

namespace {

constexpr std::size_t read_size = 64 * 1024;

} // namespace

LineReader::LineReader(std::streambuf& input, std::size_t max_line_length)
    : m_input(input), m_max_line_length(max_line_length), m_buffer(read_size)
{
}

bool LineReader::refill()
{
    // sgetc waits for input; what the stream then holds is taken without waiting again.
    if (m_input.sgetc() == std::streambuf::traits_type::eof())
        return false;
    auto held = std::max<std::streamsize>(m_input.in_avail(), 1);
    auto count = m_input.sgetn(m_buffer.data(), std::min<std::streamsize>(held, static_cast<std::streamsize>(m_buffer.size())));
    m_begin = 0;
    m_end = static_cast<std::size_t>(std::max<std::streamsize>(count, 0));
    return m_end > 0;
}

InputLine LineReader::next()
{
    std::string line;
    bool overlong = false;
    bool started = false;
    for (;;) {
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
        if (!overlong && line.size() + piece > m_max_line_length) {
            overlong = true;
            std::string().swap(line);
        }
        if (!overlong)
            line.append(start, piece);
        m_begin += piece;
        if (feed) {
            ++m_begin;
            if (overlong)
                return OverlongLine{};
            return CompleteLine{std::move(line)};
        }
    }
}

} // namespace reeltwine::host
