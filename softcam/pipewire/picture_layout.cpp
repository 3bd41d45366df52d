/*
 * Computes where each plane of a YUY2 or I420 picture lies in one buffer block, and fills such a
 * block from a packed BGR picture; convert expects a layout picture_layout made for that same
 * size.
 */
#include "picture_layout.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <string>

namespace reeltwine::softcam {

Result<PictureLayout> picture_layout(PixelFormat format, int width, int height)
{
    // Both sides are checked as ints before any byte count is derived, and all products below are
    // done in size_t.
    if (width < 1 || height < 1 || width > max_picture_side || height > max_picture_side)
        return make_error("picture size " + std::to_string(width) + "x" + std::to_string(height) +
                          " outside 1.." + std::to_string(max_picture_side));
    PictureLayout layout{.format = format, .width = width, .height = height};
    auto const rows = static_cast<std::size_t>(height);
    if (format == PixelFormat::Yuy2) {
        // Each pixel pair takes four bytes, and an odd width rounds up to a whole pair: width 5
        // gives 3 pairs, stride 12.
        layout.stride = (width + 1) / 2 * 4;
        layout.size = static_cast<std::size_t>(layout.stride) * rows;
        return layout;
    }
    layout.stride = width;
    // Chroma is halved both ways, rounding up: a 5x3 picture has 3-byte chroma rows and 2 chroma
    // rows, so U starts at 15, V at 21, and size is 27.
    layout.chroma_stride = (width + 1) / 2;
    auto const chroma_rows = (rows + 1) / 2;
    layout.u_offset = static_cast<std::size_t>(layout.stride) * rows;
    layout.v_offset = layout.u_offset + static_cast<std::size_t>(layout.chroma_stride) * chroma_rows;
    layout.size = layout.v_offset + static_cast<std::size_t>(layout.chroma_stride) * chroma_rows;
    return layout;
}

void BgrConverter::convert(std::uint8_t const* bgr, PictureLayout const& layout, std::uint8_t* destination)
{
    // libyuv calls BGR byte order "RGB24".
    int const bgr_stride = layout.width * 3;
    if (layout.format == PixelFormat::I420) {
        libyuv::RGB24ToI420(bgr, bgr_stride, destination, layout.stride, destination + layout.u_offset,
                            layout.chroma_stride, destination + layout.v_offset, layout.chroma_stride, layout.width,
                            layout.height);
        return;
    }
    // libyuv has no direct BGR to YUY2: go through ARGB a strip at a time, so the
    // intermediate rows stay in cache instead of a whole ARGB picture.
    constexpr int strip_rows = 8;
    int const argb_stride = layout.width * 4;
    // Only one strip is held; resize keeps the capacity across calls, so later frames reuse it.
    m_argb_rows.resize(static_cast<std::size_t>(argb_stride) * strip_rows);
    for (int row = 0; row < layout.height; row += strip_rows) {
        // The last strip may be shorter: height 10 converts rows 0–7, then rows 8–9.
        int const rows = std::min(strip_rows, layout.height - row);
        libyuv::RGB24ToARGB(bgr + static_cast<std::size_t>(row) * bgr_stride, bgr_stride, m_argb_rows.data(),
                            argb_stride, layout.width, rows);
        libyuv::ARGBToYUY2(m_argb_rows.data(), argb_stride, destination + static_cast<std::size_t>(row) * layout.stride,
                           layout.stride, layout.width, rows);
    }
}

} // namespace reeltwine::softcam
