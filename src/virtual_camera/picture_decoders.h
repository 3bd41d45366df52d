#pragma once

#include "common/result.h"
#include "virtual_camera/picture_decoding.h"

#include <cstdint>
#include <span>

namespace reeltwine {

// The decoders behind decode_picture.

// Refuses a picture whose header claims more than 8192 x 8192 pixels.
Result<void> check_picture_size(int width, int height);

// Any format stb_image knows, the size checked on its header before decoding.
Result<DecodedPicture> decode_with_stb(std::span<std::uint8_t const> data, ChannelOrder order);

// JPEG, with the decoder this system's build has: TurboJPEG on Linux, stb_image where
// there is no TurboJPEG to link (one form per system).
Result<DecodedPicture> decode_jpeg(std::span<std::uint8_t const> data, ChannelOrder order);

} // namespace reeltwine
