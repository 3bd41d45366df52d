#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace reeltwine {

// Cuts whole JPEG pictures, FF D8 through the first FF D9 after it, out of a byte stream
// that arrives in pieces (ffmpeg's image2pipe output). Bytes before a picture's FF D8 are
// discarded with it; a picture split over pieces waits until its FF D9 has arrived.
class JpegFrameCutter {
public:
    // The most an ffmpeg stream may hold without completing a picture (a 640-pixel-wide
    // JPEG is tens of kilobytes).
    static constexpr std::size_t default_max_buffered = 16 * 1024 * 1024;

    // Once more than `max_buffered` bytes are held without a complete picture, they are
    // all discarded, so a stream that never completes one cannot grow memory without end.
    explicit JpegFrameCutter(std::size_t max_buffered = default_max_buffered) : m_max_buffered(max_buffered) {}

    void append(std::span<std::uint8_t const> bytes);

    // The oldest complete picture, taken out of the stream; none while none is complete.
    std::optional<std::vector<std::uint8_t>> next_frame();

    // Bytes held that are not part of a picture handed out yet.
    std::size_t buffered() const { return m_bytes.size() - m_start; }

private:
    // First i in [from, end - 1) with bytes i, i + 1 == FF, second; end() - 1 when none.
    std::size_t find_marker(std::size_t from, std::uint8_t second) const;
    void discard_all();

    std::vector<std::uint8_t> m_bytes;
    std::size_t m_start = 0;                 // bytes before this are consumed
    std::optional<std::size_t> m_frame_start; // FF D8 of the picture being collected
    std::size_t m_scan = 0;                  // where the next marker search resumes
    std::size_t m_max_buffered;
};

} // namespace reeltwine
