#pragma once

#include "common/result.h"
#include "virtual_camera/picture_decoding.h"

#include <cstdint>
#include <span>
#include <vector>

namespace reeltwine {

// One JPEG frame (or a picture of any format the decoder recognises) as an RGB picture
// of exactly width x height: the decoded pixels themselves when the sizes match, else
// the bit-exact bilinear scale. A width or height of 0 gives an empty picture.
Result<std::vector<std::uint8_t>> jpeg_to_rgb_frame(std::span<std::uint8_t const> jpeg, std::uint32_t width,
                                                    std::uint32_t height);

// The same picture with the channels in the given order: BGR is the RGB result with
// the first and third byte of every pixel swapped, made without the extra pass.
Result<std::vector<std::uint8_t>> jpeg_to_camera_frame(std::span<std::uint8_t const> jpeg, std::uint32_t width,
                                                       std::uint32_t height, ChannelOrder order);

// As jpeg_to_camera_frame, written into `picture`, whose storage is reused when it is
// already of the size (a camera frame is megabytes: fresh memory costs more than the
// scaling). On failure `picture` is left in an unspecified state.
Result<void> jpeg_to_camera_frame_into(std::span<std::uint8_t const> jpeg, std::uint32_t width, std::uint32_t height,
                                       ChannelOrder order, std::vector<std::uint8_t>& picture);

} // namespace reeltwine
