#include "virtual_camera/picture_decoding.h"

#include <stb_image.h>
#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace reeltwine {

namespace {

bool looks_like_jpeg(std::span<std::uint8_t const> data)
{
    return data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

// The largest picture decoded: 64 Mi pixels (192 MiB as RGB), room for 8K video and
// any camera size, while a few bytes of header claiming 65500 x 65500 cannot make us
// allocate gigabytes. Checked on the header's size, before any pixel memory exists.
constexpr std::uint64_t max_picture_pixels = std::uint64_t{8192} * 8192;

Result<void> check_picture_size(int width, int height)
{
    if (std::uint64_t(width) * std::uint64_t(height) <= max_picture_pixels)
        return {};
    return Error{"picture too large: " + std::to_string(width) + "x" + std::to_string(height) + " exceeds the limit of " +
                 std::to_string(max_picture_pixels) + " pixels"};
}

struct TurboJpegHandle {
    void operator()(void* handle) const { tjDestroy(handle); }
};

Result<DecodedPicture> decode_jpeg(std::span<std::uint8_t const> data, ChannelOrder order)
{
    std::unique_ptr<void, TurboJpegHandle> decoder(tjInitDecompress());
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
    int pixel_format = order == ChannelOrder::rgb ? TJPF_RGB : TJPF_BGR;
    // A truncated or corrupt picture is a failure, not a half-grey frame.
    if (tjDecompress2(decoder.get(), bytes, size, picture.pixels.data(), width, 0, height, pixel_format,
                      TJFLAG_STOPONWARNING) != 0)
        return Error{tjGetErrorStr2(decoder.get())};
    return picture;
}

Result<DecodedPicture> decode_other_format(std::span<std::uint8_t const> data, ChannelOrder order)
{
    if (data.size() > static_cast<std::size_t>(INT_MAX))
        return Error{"picture data too large"};
    int width = 0;
    int height = 0;
    int channels_in_file = 0;
    if (!stbi_info_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &channels_in_file))
        return Error{stbi_failure_reason() ? stbi_failure_reason() : "the picture could not be decoded"};
    if (auto size_allowed = check_picture_size(width, height); size_allowed.is_error())
        return size_allowed.release_error();
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &channels_in_file, 3),
        &stbi_image_free);
    if (!pixels)
        return Error{stbi_failure_reason() ? stbi_failure_reason() : "the picture could not be decoded"};
    DecodedPicture picture{.width = static_cast<std::uint32_t>(width), .height = static_cast<std::uint32_t>(height), .pixels = {}};
    auto count = std::size_t{picture.width} * picture.height * 3;
    picture.pixels.assign(pixels.get(), pixels.get() + count);
    if (order == ChannelOrder::bgr) {
        for (std::size_t i = 0; i + 2 < count; i += 3)
            std::swap(picture.pixels[i], picture.pixels[i + 2]);
    }
    return picture;
}

} // namespace

Result<DecodedPicture> decode_picture(std::span<std::uint8_t const> data, ChannelOrder order)
{
    if (looks_like_jpeg(data))
        return decode_jpeg(data, order);
    return decode_other_format(data, order);
}

} // namespace reeltwine
