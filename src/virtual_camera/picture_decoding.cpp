/*
 * Chooses a decoder from the first two bytes: JPEG's start marker sends the data to decode_jpeg,
 * and everything else goes to stb_image. Also holds the header-based size check that both decoders
 * call before allocating.
 */
#include "virtual_camera/picture_decoding.h"

#include "virtual_camera/picture_decoders.h"

#include <stb_image.h>

#include <climits>
#include <memory>
#include <string>
#include <utility>

namespace reeltwine {

namespace {

bool looks_like_jpeg(std::span<std::uint8_t const> data)
{
    // Data shorter than two bytes is not taken for JPEG, so it reaches stb_image, which reports
    // the failure.
    return data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

// The largest picture decoded: 64 Mi pixels (192 MiB as RGB), room for 8K video and
// any camera size, while a few bytes of header claiming 65500 x 65500 cannot make us
// allocate gigabytes. Checked on the header's size, before any pixel memory exists.
constexpr std::uint64_t max_picture_pixels = std::uint64_t{8192} * 8192;

// stb_image may give no reason, hence the fixed fallback text.
char const* stb_failure() { return stbi_failure_reason() ? stbi_failure_reason() : "the picture could not be decoded"; }

} // namespace

Result<void> check_picture_size(int width, int height)
{
    // Widened to 64 bits so the product cannot wrap: 8192x8192 (67,108,864 pixels) passes, while
    // 8193x8192 is refused.
    if (std::uint64_t(width) * std::uint64_t(height) <= max_picture_pixels)
        return {};
    return Error{"picture too large: " + std::to_string(width) + "x" + std::to_string(height) + " exceeds the limit of " +
                 std::to_string(max_picture_pixels) + " pixels"};
}

Result<DecodedPicture> decode_with_stb(std::span<std::uint8_t const> data, ChannelOrder order)
{
    // stb_image takes the length as int, so longer data cannot be passed to it.
    if (data.size() > static_cast<std::size_t>(INT_MAX))
        return Error{"picture data too large"};
    int width = 0;
    int height = 0;
    int channels_in_file = 0;
    if (!stbi_info_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &channels_in_file))
        return Error{stb_failure()};
    if (auto size_allowed = check_picture_size(width, height); size_allowed.is_error())
        return size_allowed.release_error();
    // Asking for 3 channels makes stb_image expand grey and drop alpha, so the buffer always holds
    // width x height x 3 bytes, which the copy below relies on. The unique_ptr frees it on every
    // path.
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &channels_in_file, 3),
        &stbi_image_free);
    if (!pixels)
        return Error{stb_failure()};
    DecodedPicture picture{.width = static_cast<std::uint32_t>(width), .height = static_cast<std::uint32_t>(height), .pixels = {}};
    auto count = std::size_t{picture.width} * picture.height * 3;
    picture.pixels.assign(pixels.get(), pixels.get() + count);
    if (order == ChannelOrder::bgr) {
        for (std::size_t i = 0; i + 2 < count; i += 3)
            std::swap(picture.pixels[i], picture.pixels[i + 2]);
    }
    return picture;
}

Result<DecodedPicture> decode_picture(std::span<std::uint8_t const> data, ChannelOrder order)
{
    if (looks_like_jpeg(data))
        return decode_jpeg(data, order);
    return decode_with_stb(data, order);
}

} // namespace reeltwine
