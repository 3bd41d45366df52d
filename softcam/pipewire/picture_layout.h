#pragma once

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reeltwine::softcam {

// The two pictures a camera node offers: what browsers' PipeWire capture and call apps take.
enum class PixelFormat { Yuy2, I420 };

// Where the bytes of one picture lie in a single buffer block. Strides are those GStreamer
// and libwebrtc assume for a single block (YUY2 rows of whole pixel pairs; I420 planes packed
// one after the other), so consumers read it without further metadata.
struct PictureLayout {
    PixelFormat format = PixelFormat::Yuy2;
    int width = 0;
    int height = 0;
    int stride = 0; // of the packed picture, or of the Y plane
    int chroma_stride = 0; // I420 only
    std::size_t u_offset = 0; // I420 only
    std::size_t v_offset = 0; // I420 only
    std::size_t size = 0;
};

// Largest side a camera node takes: keeps every buffer size within PipeWire's 32-bit sizes.
inline constexpr int max_picture_side = 16384;

Result<PictureLayout> picture_layout(PixelFormat format, int width, int height);

// Converts BGR pictures (width × height × 3 bytes, rows packed) with libyuv's BT.601
// limited-range arithmetic. Owns the scratch rows of the two-step YUY2 road, so one
// converter serves one thread.
class BgrConverter {
public:
    void convert(std::uint8_t const* bgr, PictureLayout const& layout, std::uint8_t* destination);

private:
    std::vector<std::uint8_t> m_argb_rows;
};

} // namespace reeltwine::softcam
