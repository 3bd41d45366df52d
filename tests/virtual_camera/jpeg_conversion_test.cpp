/*
 * Tests for picture-to-frame conversion. They check exact bytes for tiny grey rows, bilinear
 * scaling against a per-pixel reference in many size pairs, and that BGR is RGB with red and blue
 * swapped. They also check refusal of oversized pictures from their header alone and of
 * undecodable bytes. Fixtures come from netpbm, jpeg, png and pattern, and claiming_size rewrites
 * a picture's size fields so a small file claims a huge size.
 */
#include "virtual_camera/bilinear_scale.h"
#include "virtual_camera/jpeg_conversion.h"
#include "virtual_camera/picture_fixtures.h"
#include "virtual_camera/reference_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stb_image_write.h>

namespace reeltwine {
namespace {

using testing::jpeg;
using testing::netpbm;
using testing::pattern;
using testing::reference_scale;

std::vector<std::uint8_t> convert(std::vector<std::uint8_t> const& picture, std::uint32_t width, std::uint32_t height)
{
    // On error the failure is recorded and an empty vector is returned, so the test's later
    // comparisons still run.
    auto result = jpeg_to_rgb_frame(picture, width, height);
    EXPECT_TRUE(result.has_value()) << result.error().message;
    return result.has_value() ? result.release_value() : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> grey_to_rgb(std::vector<std::uint8_t> const& levels)
{
    std::vector<std::uint8_t> rgb;
    for (auto level : levels)
        rgb.insert(rgb.end(), {level, level, level});
    return rgb;
}

TEST(JpegConversion, SmallGreyPicturesScaleToTheExactBytes)
{
    struct Case {
        std::vector<std::uint8_t> levels; // one row
        std::uint32_t target_width;
        std::vector<std::uint8_t> expected;
    };
    Case const cases[] = {
        {{0, 255}, 4, {0, 128, 255, 255}}, // 127.5 rounds away from zero; the right edge clamps
        {{0, 100, 200, 255}, 2, {0, 200}}, // reducing samples without averaging
        {{10, 20, 30}, 3, {10, 20, 30}},   // same size: the decoded pixels
    };
    for (auto const& test : cases) {
        auto picture = netpbm(static_cast<std::uint32_t>(test.levels.size()), 1, test.levels, /*grey=*/true);
        // For the reduction case, a 4-sample row to 2 keeps source samples 0 and 2 (values 0 and
        // 200) and drops 100 and 255.
        EXPECT_EQ(convert(picture, test.target_width, 1), grey_to_rgb(test.expected));
    }
}

TEST(JpegConversion, ScalerMatchesThePerPixelArithmeticInEveryDirection)
{
    struct Case {
        std::uint32_t sw, sh, tw, th;
    };
    Case const cases[] = {
        {64, 36, 192, 108}, // the usual 3x enlargement
        {32, 4, 64, 8},     // 2x: exact halves to round in every other row and column
        {7, 5, 19, 23},     // ratios that are not whole
        {50, 40, 13, 11},   // reduction
        {1, 1, 5, 3},       // a single source pixel
        {9, 6, 9, 14},      // one axis kept, the other enlarged
        {33, 17, 4, 40},
    };
    for (auto const& test : cases) {
        // Seeding the pattern with sw + th gives each case different content.
        auto source = pattern(test.sw, test.sh, test.sw + test.th);
        std::vector<std::uint8_t> scaled(std::size_t{test.tw} * test.th * 3);
        scale_bilinear(source, test.sw, test.sh, scaled, test.tw, test.th);
        EXPECT_EQ(scaled, reference_scale(source, test.sw, test.sh, test.tw, test.th))
            << test.sw << "x" << test.sh << " to " << test.tw << "x" << test.th;
    }
}

TEST(JpegConversion, JpegFramesAreDecodedThenScaledAndBgrIsTheSameWithRedAndBlueSwapped)
{
    auto frame = jpeg(640, 480, pattern(640, 480));
    auto same_size = convert(frame, 640, 480);
    ASSERT_EQ(same_size.size(), 640u * 480 * 3);

    auto full_hd = convert(frame, 1920, 1080);
    // 1920 × 1080 × 3 = 6,220,800 bytes.
    ASSERT_EQ(full_hd.size(), 6'220'800u);
    // The full-size result equals the reference scaling of the same-size decode, so conversion
    // means decoding at the source size and then scaling.
    EXPECT_EQ(full_hd, reference_scale(same_size, 640, 480, 1920, 1080));

    auto bgr = jpeg_to_camera_frame(frame, 1920, 1080, ChannelOrder::bgr);
    ASSERT_TRUE(bgr.has_value());
    // Swapping bytes 0 and 2 of each pixel turns the RGB result into the expected BGR.
    for (std::size_t i = 0; i < full_hd.size(); i += 3)
        std::swap(full_hd[i], full_hd[i + 2]);
    EXPECT_EQ(*bgr, full_hd);
}

TEST(JpegConversion, GreyJpegGivesEqualChannels)
{
    std::vector<std::uint8_t> levels(32 * 16);
    // The cast wraps modulo 256; for example, i = 52 gives 260, which becomes 4.
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = static_cast<std::uint8_t>(i * 5);
    auto picture = convert(jpeg(32, 16, levels, /*grey=*/true), 48, 20);
    ASSERT_EQ(picture.size(), 48u * 20 * 3);
    for (std::size_t i = 0; i < picture.size(); i += 3) {
        ASSERT_EQ(picture[i], picture[i + 1]) << "pixel " << i / 3;
        ASSERT_EQ(picture[i], picture[i + 2]) << "pixel " << i / 3;
    }
}

// A small picture whose header is rewritten to claim another size (big-endian fields).
std::vector<std::uint8_t> claiming_size(std::vector<std::uint8_t> picture, std::size_t width_at, std::size_t height_at,
                                        std::uint32_t width, std::uint32_t height, std::size_t field_bytes)
{
    // Writes the values most significant byte first. For example, 16000 in two bytes is 0x3E,
    // 0x80.
    for (std::size_t i = 0; i < field_bytes; ++i) {
        auto shift = 8 * (field_bytes - 1 - i);
        picture.at(width_at + i) = static_cast<std::uint8_t>(width >> shift);
        picture.at(height_at + i) = static_cast<std::uint8_t>(height >> shift);
    }
    return picture;
}

std::vector<std::uint8_t> jpeg_claiming(std::uint32_t width, std::uint32_t height)
{
    auto frame = jpeg(8, 8, pattern(8, 8));
    // The search starts after the two-byte start-of-image marker and looks for the FF C0
    // start-of-frame marker. From there, the length is at +2, precision at +4, height at +5 and
    // width at +7.
    std::size_t marker = 2;
    while (marker + 1 < frame.size() && !(frame[marker] == 0xFF && frame[marker + 1] == 0xC0))
        ++marker;
    // Start of frame: marker, length, precision, then height and width.
    return claiming_size(std::move(frame), marker + 7, marker + 5, width, height, 2);
}

std::vector<std::uint8_t> png(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> const& pixels)
{
    std::vector<std::uint8_t> file;
    auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::uint8_t*>(data);
        auto* into = static_cast<std::vector<std::uint8_t>*>(context);
        into->insert(into->end(), bytes, bytes + size);
    };
    EXPECT_NE(stbi_write_png_to_func(append, &file, int(width), int(height), 3, pixels.data(), int(width) * 3), 0);
    return file;
}

std::vector<std::uint8_t> png_claiming(std::uint32_t width, std::uint32_t height)
{
    // The header chunk's width and height follow the signature, length and type.
    return claiming_size(png(4, 4, pattern(4, 4)), 16, 20, width, height, 4);
}

TEST(JpegConversion, FormatIsRecognisedFromTheData)
{
    // A PNG handed over as a frame is accepted like a JPEG.
    auto pixels = pattern(5, 4);
    // PNG is lossless, so the decoded pixels equal the source exactly.
    EXPECT_EQ(convert(png(5, 4, pixels), 5, 4), pixels);
}

TEST(JpegConversion, PicturesClaimingMoreThanTheSizeLimitAreRefusedFromTheirHeader)
{
    struct Case {
        char const* what;
        std::vector<std::uint8_t> picture;
        char const* size;
    };
    // 16384 × 4097 = 67,125,248, which is 16,384 pixels over the limit of 67,108,864. A width of
    // 1,000,000 needs PNG's four-byte field, because JPEG's field holds two bytes.
    Case const cases[] = {
        {"JPEG", jpeg_claiming(16000, 16000), "16000x16000"},
        {"JPEG at the format's largest", jpeg_claiming(65500, 65500), "65500x65500"},
        {"JPEG just over the pixel count", jpeg_claiming(16384, 4097), "16384x4097"},
        {"PNG", png_claiming(16000, 16000), "16000x16000"},
        {"PNG wider than any JPEG", png_claiming(1'000'000, 100), "1000000x100"},
    };
    for (auto const& test : cases) {
        // The 8x8 target does not matter here; the claimed size alone must cause the refusal.
        auto result = jpeg_to_rgb_frame(test.picture, 8, 8);
        ASSERT_TRUE(result.is_error()) << test.what;
        EXPECT_EQ(result.error().message,
                  std::string("picture too large: ") + test.size + " exceeds the limit of 67108864 pixels")
            << test.what;
    }
    // Rewriting the header alone is no fault: the same fixtures at their own size decode.
    EXPECT_TRUE(jpeg_to_rgb_frame(jpeg_claiming(8, 8), 8, 8).has_value());
    // png_claiming(4, 4) rewrites the header with its own size, and the result is then scaled to
    // 8x8.
    EXPECT_TRUE(jpeg_to_rgb_frame(png_claiming(4, 4), 8, 8).has_value());
}

TEST(JpegConversion, EmptyTargetsAndUndecodableBytes)
{
    auto frame = jpeg(16, 16, pattern(16, 16));
    // A zero width or height gives an empty frame rather than an error, since convert expects a
    // value.
    EXPECT_TRUE(convert(frame, 0, 10).empty());
    EXPECT_TRUE(convert(frame, 10, 0).empty());

    auto truncated = frame;
    truncated.resize(truncated.size() / 2);
    auto without_end_marker = frame;
    without_end_marker.resize(without_end_marker.size() - 2);
    // Cases: nothing, three arbitrary bytes, a bare start marker followed by a segment marker, the
    // first half of a valid file, a file missing its last two bytes, and 100 letters. Each must
    // give an error with a non-empty message.
    std::vector<std::uint8_t> const refused[] = {{}, {0x00, 0x01, 0x02}, {0xFF, 0xD8, 0xFF, 0xE0}, truncated,
                                                 without_end_marker, std::vector<std::uint8_t>(100, 'x')};
    for (auto const& bytes : refused) {
        auto result = jpeg_to_rgb_frame(bytes, 8, 8);
        ASSERT_TRUE(result.is_error()) << bytes.size() << " bytes";
        EXPECT_FALSE(result.error().message.empty());
    }
}

} // namespace
} // namespace reeltwine
