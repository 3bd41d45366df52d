/*
 * Decodes JPEG with TurboJPEG in two passes. The header is read first, so the size limit is
 * checked before any pixel memory is allocated. The picture is then decompressed straight into a
 * tightly packed buffer in the requested channel order.
 */
#include "virtual_camera/picture_decoders.h"

#include <turbojpeg.h>

#include <memory>
#include <new>
#include <string>

namespace reeltwine {

namespace {

struct TurboJpegHandle {
    void operator()(void* handle) const { tjDestroy(handle); }
};

} // namespace

Result<DecodedPicture> decode_jpeg(std::span<std::uint8_t const> data, ChannelOrder order)
{
    // The deleter calls tjDestroy on every return path, so no early error leaks the decoder.
    std::unique_ptr<void, TurboJpegHandle> decoder(tjInitDecompress());
    // With no handle there is nothing to ask, so the library's global error text is used.
    if (!decoder)
        return Error{tjGetErrorStr2(nullptr)};
    auto* bytes = const_cast<unsigned char*>(data.data()); // the 2.x API takes a non-const pointer but only reads
    auto size = static_cast<unsigned long>(data.size());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(decoder.get(), bytes, size, &width, &height, &subsampling, &colorspace) != 0)
        return Error{tjGetErrorStr2(decoder.get())};
    if (auto size_allowed = check_picture_size(width, height); size_allowed.is_error())
        return size_allowed.release_error();
    DecodedPicture picture{.width = static_cast<std::uint32_t>(width), .height = static_cast<std::uint32_t>(height), .pixels = {}};
    try {
        picture.pixels.resize(std::size_t{picture.width} * picture.height * 3);
    } catch (std::bad_alloc const&) {
        return Error{"not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) + " picture"};
    }
    // The pitch of 0 passed below lets TurboJPEG use width times three bytes per row, which
    // matches the buffer sized above.
    int pixel_format = order == ChannelOrder::rgb ? TJPF_RGB : TJPF_BGR;
    // A truncated or corrupt picture is a failure, not a half-grey frame.
    if (tjDecompress2(decoder.get(), bytes, size, picture.pixels.data(), width, 0, height, pixel_format,
                      TJFLAG_STOPONWARNING) != 0)
        return Error{tjGetErrorStr2(decoder.get())};
    return picture;
}

} // namespace reeltwine
