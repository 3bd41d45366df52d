/*
 * Cuts complete JPEG pictures out of a growing byte buffer by finding FF D8 and then the next FF
 * D9. The indices m_start, m_scan and m_frame_start all point into m_bytes and shift together when
 * append drops the consumed prefix. next_frame resumes each marker search at m_scan, so bytes
 * already searched are not searched again on later calls. Each picture found is returned as a
 * copy.
 */
#include "video_processor/jpeg_frame_cutter.h"

#include <algorithm>
#include <cstring>

namespace reeltwine {

namespace {

constexpr std::uint8_t marker = 0xFF;
constexpr std::uint8_t start_of_image = 0xD8;
constexpr std::uint8_t end_of_image = 0xD9;

} // namespace

void JpegFrameCutter::append(std::span<std::uint8_t const> bytes)
{
    // Consumed bytes go before the buffer grows again; a picture is rarely left behind them.
    if (m_start > 0 && m_start >= m_bytes.size() / 2) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_start));
        if (m_frame_start)
            *m_frame_start -= m_start;
        m_scan -= m_start;
        m_start = 0;
    }
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

std::size_t JpegFrameCutter::find_marker(std::size_t from, std::uint8_t second) const
{
    // m_bytes is never empty here, since next_frame searches only with at least two bytes
    // buffered.
    std::size_t last = m_bytes.size() - 1; // a pair needs one byte after the FF
    auto const* data = m_bytes.data();
    while (from < last) {
        auto const* found = static_cast<std::uint8_t const*>(std::memchr(data + from, marker, last - from));
        if (!found)
            return last;
        auto at = static_cast<std::size_t>(found - data);
        if (data[at + 1] == second)
            return at;
        from = at + 1;
    }
    // When no pair is found, the result is the last byte, which may be an FF whose second byte has
    // not yet arrived.
    return std::max(from, last);
}

std::optional<std::vector<std::uint8_t>> JpegFrameCutter::next_frame()
{
    if (buffered() >= 2) {
        if (!m_frame_start) {
            auto at = find_marker(std::max(m_scan, m_start), start_of_image);
            // A position before the last byte is a real pair. Otherwise the search resumes at that
            // last byte after the next append.
            if (at + 1 < m_bytes.size()) {
                m_frame_start = at;
                m_scan = at + 2;
            } else {
                m_scan = at;
            }
        }
        if (m_frame_start) {
            auto at = find_marker(m_scan, end_of_image);
            if (at + 1 < m_bytes.size()) {
                auto first = m_bytes.begin() + static_cast<std::ptrdiff_t>(*m_frame_start);
                auto end = m_bytes.begin() + static_cast<std::ptrdiff_t>(at + 2);
                std::vector<std::uint8_t> frame(first, end);
                m_start = at + 2;
                m_scan = m_start;
                m_frame_start.reset();
                if (m_start == m_bytes.size())
                    discard_all();
                return frame;
            }
            m_scan = std::max(at, m_scan);
        }
    }
    // Reached when no picture completed on this call. Once the held bytes pass the limit,
    // everything is dropped, including a partly collected picture.
    if (buffered() > m_max_buffered)
        discard_all();
    return std::nullopt;
}

void JpegFrameCutter::discard_all()
{
    m_bytes.clear();
    m_start = 0;
    m_scan = 0;
    m_frame_start.reset();
}

} // namespace reeltwine
