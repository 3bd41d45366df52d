/*
 * Builds the SPA parameters the camera node uses in negotiation and reads back the format a
 * consumer chose. offered_formats appends one raw-video EnumFormat per pixel format to the
 * caller's builder. negotiated_layout checks a chosen format against the camera's size and maps it
 * to a PictureLayout. buffer_params then requests buffers sized by that layout, plus a header
 * meta. Every returned pointer points into the builder's memory, so it lives only as long as that
 * memory.
 */
#include "stream_params.h"

#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>

#include <cmath>
#include <numeric>

namespace reeltwine::softcam {

namespace {

spa_video_format spa_format_of(PixelFormat format)
{
    // Any value other than Yuy2 maps to I420.
    return format == PixelFormat::Yuy2 ? SPA_VIDEO_FORMAT_YUY2 : SPA_VIDEO_FORMAT_I420;
}

spa_pod const* format_object(spa_pod_builder& builder, PixelFormat format, CameraPicture const& picture)
{
    spa_video_info_raw info{};
    info.format = spa_format_of(format);
    info.size = SPA_RECTANGLE(static_cast<uint32_t>(picture.width), static_cast<uint32_t>(picture.height));
    info.framerate = picture.framerate;
    // What libyuv writes; without it consumers guess BT.709 for HD sizes.
    info.color_range = SPA_VIDEO_COLOR_RANGE_16_235;
    info.color_matrix = SPA_VIDEO_COLOR_MATRIX_BT601;
    // Each call appends to the same builder, so both offered objects share the caller's memory.
    return spa_format_video_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
}

} // namespace

spa_fraction framerate_fraction(float frames_per_second)
{
    // NaN, infinity, zero and negative rates all give 0/1.
    if (!std::isfinite(frames_per_second) || frames_per_second <= 0)
        return SPA_FRACTION(0, 1);
    constexpr double millis = 1000.0;
    auto const rounded = std::lround(frames_per_second);
    // A rate within half a thousandth of a whole number is announced as that number: 30.0002 gives
    // 30/1, while 12.5 goes on.
    if (std::fabs(frames_per_second - static_cast<double>(rounded)) < 0.5 / millis)
        return SPA_FRACTION(static_cast<uint32_t>(rounded), 1);
    // Other rates are rounded to thousandths and reduced: 29.97 gives 29970/1000, gcd 10, so
    // 2997/100; 12.5 gives 25/2.
    auto numerator = static_cast<uint32_t>(std::lround(frames_per_second * millis));
    uint32_t denominator = 1000;
    auto const divisor = std::gcd(numerator, denominator);
    return SPA_FRACTION(numerator / divisor, denominator / divisor);
}

std::array<spa_pod const*, 2> offered_formats(spa_pod_builder& builder, CameraPicture const& picture)
{
    return {format_object(builder, PixelFormat::I420, picture), format_object(builder, PixelFormat::Yuy2, picture)};
}

Result<PictureLayout> negotiated_layout(spa_pod const* format, CameraPicture const& picture)
{
    uint32_t media_type = 0;
    uint32_t media_subtype = 0;
    // Anything but raw video is refused before its fields are read.
    if (spa_format_parse(format, &media_type, &media_subtype) < 0 || media_type != SPA_MEDIA_TYPE_video ||
        media_subtype != SPA_MEDIA_SUBTYPE_raw)
        return make_error("not a raw video format");
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(format, &info) < 0)
        return make_error("unreadable raw video format");
    // Only the exact offered size is accepted; the rate is not compared.
    if (info.size.width != static_cast<uint32_t>(picture.width) ||
        info.size.height != static_cast<uint32_t>(picture.height))
        return make_error("size not offered");
    switch (info.format) {
    case SPA_VIDEO_FORMAT_YUY2:
        return picture_layout(PixelFormat::Yuy2, picture.width, picture.height);
    case SPA_VIDEO_FORMAT_I420:
        return picture_layout(PixelFormat::I420, picture.width, picture.height);
    default:
        return make_error("pixel format not offered");
    }
}

std::array<spa_pod const*, 2> buffer_params(spa_pod_builder& builder, PictureLayout const& layout)
{
    // The size fits an int32 because both sides are at most max_picture_side: 16384x16384 YUY2 is
    // 536870912 bytes.
    auto const size = static_cast<int32_t>(layout.size);
    // Asks for four buffers, accepting two to sixteen, each one block of exactly this size and
    // stride, in plain memory or a memfd.
    auto const* buffers = static_cast<spa_pod const*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
        SPA_POD_Int(size), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(layout.stride), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    // The header meta gives send_frame a place for each frame's flags, timestamp and sequence
    // number.
    auto const* header = static_cast<spa_pod const*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    return {buffers, header};
}

} // namespace reeltwine::softcam
