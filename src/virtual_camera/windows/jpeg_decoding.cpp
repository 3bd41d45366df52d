#include "virtual_camera/picture_decoders.h"

namespace reeltwine {

// No TurboJPEG exists for this build: stb_image decodes JPEG like every other format.
Result<DecodedPicture> decode_jpeg(std::span<std::uint8_t const> data, ChannelOrder order)
{
    return decode_with_stb(data, order);
}

} // namespace reeltwine
