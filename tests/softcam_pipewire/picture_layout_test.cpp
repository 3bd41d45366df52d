/*
 * Tests the frame conversion and layout arithmetic with no daemon at all. picture_layout gives the
 * plane geometry for a pixel format and size, or refuses the size. BgrConverter fills a buffer of
 * exactly that geometry from a three-byte-per-pixel picture. framerate_fraction turns a float rate
 * into the num/denom pair a stream offers.
 */
#include "picture_layout.h"
#include "stream_params.h"
#include "yuv_pictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace reeltwine::softcam {
namespace {

using testing::bt601_limited;
using testing::quadrant_colours;

TEST(BgrConversion, GivesEachColourWithinTwoOfBt601InBothFormats)
{
    int const width = 64, height = 48;
    auto const picture = testing::quadrant_picture(width, height);
    // The same quadrant picture goes through both formats, so any difference between them comes
    // from the layout or the packing alone.
    for (auto [format, name] : {std::pair{PixelFormat::Yuy2, "YUY2"}, std::pair{PixelFormat::I420, "I420"}}) {
        auto const layout = picture_layout(format, width, height).release_value();
        // The buffer is exactly layout.size bytes and zero-filled, so a plane the converter
        // skipped would read as 0, far outside the tolerance.
        std::string frame(layout.size, '\0');
        BgrConverter().convert(picture.data(), layout, reinterpret_cast<std::uint8_t*>(frame.data()));
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            auto const got = testing::quadrant_sample(name, frame, width, height, quadrant);
            auto const expected = bt601_limited(quadrant_colours[quadrant]);
            // A tolerance of 2 allows for rounding in the fixed-point conversion against the
            // expected BT.601 limited-range values.
            EXPECT_NEAR(got.y, expected.y, 2) << name << " quadrant " << quadrant;
            EXPECT_NEAR(got.u, expected.u, 2) << name << " quadrant " << quadrant;
            EXPECT_NEAR(got.v, expected.v, 2) << name << " quadrant " << quadrant;
        }
    }
}

// Odd sizes: the last column pairs and chroma rows round up, and the conversion stays inside
// the buffer (a buffer of exactly `size` bytes, so the sanitizer build sees any overrun).
TEST(PictureLayout, OddSizesRoundChromaUpAndConversionStaysInside)
{
    struct Case {
        PixelFormat format;
        int width, height;
        int stride, chroma_stride;
        std::size_t u_offset, v_offset, size;
    };
    // Worked sizes: YUY2 5x3 rounds to 3 column pairs of 4 bytes, so stride 12 and size 36. I420
    // 5x3 has 15 luma bytes, then 3x2 chroma planes of 6 bytes each at offsets 15 and 21, so size
    // 27. At 1x1 every plane is one byte. YUY2 1920x1080 is 3840 x 1080 = 4147200. YUY2 reports no
    // chroma stride or offsets.
    for (auto const& c : {Case{PixelFormat::Yuy2, 5, 3, 12, 0, 0, 0, 36}, Case{PixelFormat::I420, 5, 3, 5, 3, 15, 21, 27},
                          Case{PixelFormat::I420, 1, 1, 1, 1, 1, 2, 3}, Case{PixelFormat::Yuy2, 1920, 1080, 3840, 0, 0, 0, 4147200}}) {
        auto const layout = picture_layout(c.format, c.width, c.height).release_value();
        EXPECT_EQ(layout.stride, c.stride) << c.width << "x" << c.height;
        EXPECT_EQ(layout.chroma_stride, c.chroma_stride);
        EXPECT_EQ(layout.u_offset, c.u_offset);
        EXPECT_EQ(layout.v_offset, c.v_offset);
        EXPECT_EQ(layout.size, c.size);
        // An all-255 picture is white, so every luma byte should be near 235 and every chroma byte
        // near 128.
        std::vector<std::uint8_t> white(static_cast<std::size_t>(c.width) * c.height * 3, 255);
        std::vector<std::uint8_t> frame(layout.size);
        BgrConverter().convert(white.data(), layout, frame.data());
        // The last byte is the final V sample in both formats, so it shows whether the rounded-up
        // last chroma column or row was written.
        EXPECT_NEAR(frame.back(), 128, 2) << "last chroma byte";
        EXPECT_NEAR(frame.front(), 235, 2) << "first luma byte";
    }
}

TEST(PictureLayout, RefusesSizesNoBufferCouldHold)
{
    // Zero, negative and over-16384 sizes are refused in either dimension.
    for (auto [width, height] : {std::pair{0, 1}, {1, 0}, {-4, 4}, {16385, 2}, {2, 16385}})
        EXPECT_FALSE(picture_layout(PixelFormat::Yuy2, width, height).has_value()) << width << "x" << height;
    // The largest accepted YUY2 picture, 16384x16384, needs 536870912 bytes. That still fits the
    // 32-bit unsigned product used for the expected value.
    EXPECT_EQ(picture_layout(PixelFormat::Yuy2, 16384, 16384)->size, 16384u * 16384u * 2u);
}

TEST(FramerateFraction, IsExactForWholeRatesAndKeepsThousandthsOtherwise)
{
    struct Case {
        float rate;
        std::uint32_t num, denom;
    };
    // 29.97 keeps thousandths and reduces 29970/1000 to 2997/100, and 12.5 reduces 12500/1000 to
    // 25/2. Zero, negative and NaN rates all give 0/1.
    for (auto c : {Case{30, 30, 1}, Case{1000, 1000, 1}, Case{29.97f, 2997, 100}, Case{12.5f, 25, 2}, Case{0, 0, 1},
                   Case{-5, 0, 1}, Case{NAN, 0, 1}}) {
        auto const fraction = framerate_fraction(c.rate);
        EXPECT_EQ(fraction.num, c.num) << c.rate;
        EXPECT_EQ(fraction.denom, c.denom) << c.rate;
    }
}

} // namespace
} // namespace reeltwine::softcam
