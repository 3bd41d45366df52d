#pragma once

#include "common/result.h"

#include <cstdint>
#include <span>
#include <vector>

namespace reeltwine {

// Byte order of the three channels of a pixel.
enum class ChannelOrder { rgb, bgr };

// A decoded picture: rows top to bottom, three 8-bit channels per pixel, no padding.
struct DecodedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Decodes a picture whose format is recognised from its leading bytes: JPEG through
// TurboJPEG, every other format stb_image knows (PNG, BMP, GIF, ...) through stb_image.
// Grey pictures give equal channels. The error carries the decoder's own description;
// a picture whose header claims more than 8192 x 8192 pixels is refused from the
// header alone, before anything is allocated for it.
Result<DecodedPicture> decode_picture(std::span<std::uint8_t const> data, ChannelOrder order);

} // namespace reeltwine
