/*
 * Tests JpegFrameCutter, which collects bytes appended in pieces of any size and hands out each
 * complete picture from FF D8 to FF D9 through next_frame. Each case is fed whole and in pieces of
 * 1, 2 and 3 bytes, and must yield the same pictures and the same count of bytes left buffered.
 * Further tests check that a cutter with a bound, or the default 16 MiB cap, drops a stream that
 * never completes a picture without losing the next whole one.
 */
#include "video_processor/jpeg_frame_cutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reeltwine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each int is narrowed to a byte.
Bytes bytes(std::initializer_list<int> values) { return Bytes(values.begin(), values.end()); }

Bytes concat(std::vector<Bytes> const& parts)
{
    Bytes all;
    for (auto const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Feeds the stream in pieces of `piece` bytes and collects every frame cut.
std::vector<Bytes> cut(Bytes const& stream, std::size_t piece, JpegFrameCutter& cutter)
{
    std::vector<Bytes> frames;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        // The last piece may be shorter: an 8-byte stream in pieces of 3 is fed as 3, 3 and 2
        // bytes.
        cutter.append(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
        // One append can complete several pictures, so all of them are taken before the next
        // piece.
        while (auto frame = cutter.next_frame())
            frames.push_back(std::move(*frame));
    }
    return frames;
}

TEST(JpegFrameCutter, CutsWholePicturesInOrderWhateverThePieces)
{
    // The FF 00 D9 inside is not an end marker; the picture ends at the final FF D9.
    auto first = bytes({0xFF, 0xD8, 0x01, 0xFF, 0x00, 0xD9, 0xFF, 0xD9});
    auto second = bytes({0xFF, 0xD8, 0xFF, 0xFF, 0xD9});
    // The trailing FF followed by first's FF D8 makes FF FF D8, where the start must still be
    // found.
    auto garbage = bytes({0x00, 0xD9, 0xFF, 0xD9, 0xFF});
    struct Case {
        char const* what;
        Bytes stream;
        std::vector<Bytes> frames;
        std::size_t left;
    };
    std::vector<Case> const cases{
        {"two pictures back to back", concat({first, second}), {first, second}, 0},
        {"bytes before the first start are dropped with it", concat({garbage, first}), {first}, 0},
        {"a start without its end stays", concat({first, bytes({0x12, 0xFF, 0xD8, 0x34})}), {first}, 4},
        {"an end marker that overlaps the start is no end", bytes({0xFF, 0xD8, 0xD9, 0x00}), {}, 4},
    };
    for (auto const& [what, stream, frames, left] : cases) {
        // stream.size() feeds the whole stream as one piece.
        for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
            JpegFrameCutter cutter;
            EXPECT_EQ(cut(stream, piece, cutter), frames) << what << ", pieces of " << piece;
            EXPECT_EQ(cutter.buffered(), left) << what << ", pieces of " << piece;
        }
    }
}

TEST(JpegFrameCutter, ABoundedCutterDropsAStreamThatNeverCompletesAPicture)
{
    JpegFrameCutter cutter(1000);
    Bytes endless_picture = bytes({0xFF, 0xD8});
    endless_picture.resize(5000, 0x55);
    // 5000 bytes in pieces of 700 never complete a picture, and the buffer stays within the
    // 1000-byte bound.
    EXPECT_TRUE(cut(endless_picture, 700, cutter).empty());
    EXPECT_LE(cutter.buffered(), 1000u);

    auto picture = bytes({0xFF, 0xD8, 0x42, 0xFF, 0xD9});
    // After that overflow, a picture behind 3000 zero bytes is still cut whole, and nothing is
    // left.
    EXPECT_EQ(cut(concat({Bytes(3000, 0x00), picture}), 512, cutter), std::vector<Bytes>{picture});
    EXPECT_EQ(cutter.buffered(), 0u);
}

// ffmpeg writing zeros, or a picture that never ends, at 32 KiB a read as the stream reads.
TEST(JpegFrameCutter, ACutterHoldsAtMost16MiBWithoutAWholePicture)
{
    constexpr std::size_t cap = 16 * 1024 * 1024;
    Bytes const piece(32 * 1024, 0x00);
    for (bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "after a start marker" : "zeros only");
        JpegFrameCutter cutter;
        if (opened)
            cutter.append(bytes({0xFF, 0xD8}));
        std::size_t most = 0;
        // 20 MiB (cap plus a quarter) in 32 KiB pieces, 640 appends, none of which completes a
        // picture.
        for (std::size_t fed = 0; fed < cap + cap / 4; fed += piece.size()) {
            cutter.append(piece);
            EXPECT_FALSE(cutter.next_frame());
            most = std::max(most, cutter.buffered());
        }
        EXPECT_LE(most, cap);
        // The peak is within one piece of the cap, so bytes are dropped only when the cap is near.
        EXPECT_GE(most, cap - piece.size()) << "nothing is dropped below the cap";
    }
}

} // namespace
} // namespace reeltwine
