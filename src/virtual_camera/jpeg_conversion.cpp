/*
 * Turns one encoded frame into a packed three-byte-per-pixel picture of the camera's exact size.
 * decode_picture produces the pixels already in the wanted channel order, and scale_bilinear
 * resamples them into the caller's buffer only when the decoded size differs from the target. The
 * two value-returning forms wrap the writing form around a fresh vector.
 */
#include "virtual_camera/jpeg_conversion.h"

#include "virtual_camera/bilinear_scale.h"

#include <new>

namespace reeltwine {

Result<void> jpeg_to_camera_frame_into(std::span<std::uint8_t const> jpeg, std::uint32_t width, std::uint32_t height,
                                       ChannelOrder order, std::vector<std::uint8_t>& picture)
{
    // Scaling treats the channels alike, so decoding straight into the wanted order
    // gives the same bytes as scaling RGB and swapping afterwards.
    auto decoded = decode_picture(jpeg, order);
    if (decoded.is_error())
        return decoded.release_error();
    // Equal sizes hand the decoded buffer over whole, so the caller's old storage is replaced
    // rather than reused; only the scaling path writes into it.
    if (decoded->width == width && decoded->height == height) {
        picture = std::move(decoded->pixels);
        return {};
    }
    try {
        // Widened before multiplying; 1920x1080 gives 6,220,800 bytes.
        picture.resize(std::uint64_t{width} * height * 3);
    } catch (std::bad_alloc const&) {
        return Error{"not enough memory for the camera picture"};
    }
    if (width == 0 || height == 0 || decoded->width == 0 || decoded->height == 0)
        return {};
    scale_bilinear(decoded->pixels, decoded->width, decoded->height, picture, width, height);
    return {};
}

Result<std::vector<std::uint8_t>> jpeg_to_camera_frame(std::span<std::uint8_t const> jpeg, std::uint32_t width,
                                                       std::uint32_t height, ChannelOrder order)
{
    std::vector<std::uint8_t> picture;
    auto converted = jpeg_to_camera_frame_into(jpeg, width, height, order, picture);
    if (converted.is_error())
        return converted.release_error();
    return picture;
}

Result<std::vector<std::uint8_t>> jpeg_to_rgb_frame(std::span<std::uint8_t const> jpeg, std::uint32_t width,
                                                    std::uint32_t height)
{
    return jpeg_to_camera_frame(jpeg, width, height, ChannelOrder::rgb);
}

} // namespace reeltwine
