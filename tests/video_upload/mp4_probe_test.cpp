/*
 * Builds MP4 files byte by byte and checks what `probe_mp4_video_info` reads from them. A box is a
 * big-endian 32-bit size that counts its 8-byte header, a four-character type and a payload. A
 * full box adds a version byte and three zero flag bytes. `movie` nests an ftyp box and a moov box
 * that holds the movie header followed by the tracks. `track` nests tkhd, then mdia with mdhd,
 * hdlr and a sample-size table, and `fragment` adds moof/traf boxes whose trun counts stand in for
 * that table. Each file is written to the fixture's input folder and probed under the display name
 * "given.mp4".
 */
#include "upload_test_support.h"

#include "video_processor/mp4_probe.h"

namespace reeltwine {
namespace {

using namespace testing;
using Bytes = std::vector<std::uint8_t>;

// Most significant byte first: 0x01020304 becomes 01 02 03 04.
Bytes be32(std::uint32_t value) { return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)}; }
// Writes the high 32 bits, then the low 32 bits.
Bytes be64(std::uint64_t value)
{
    Bytes bytes = be32(std::uint32_t(value >> 32));
    auto low = be32(std::uint32_t(value));
    bytes.insert(bytes.end(), low.begin(), low.end());
    return bytes;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes bytes;
    for (auto const& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

Bytes text(std::string const& characters) { return Bytes(characters.begin(), characters.end()); }

// The size includes the header, so a 4-byte payload gives a size of 12.
Bytes box(std::string const& type, Bytes const& payload) { return join({be32(std::uint32_t(8 + payload.size())), text(type), payload}); }
Bytes full_box(std::string const& type, std::uint8_t version, Bytes const& payload) { return box(type, join({Bytes{version, 0, 0, 0}, payload})); }

// Movie and media headers share their layout up to the duration.
Bytes timing_box(std::string const& type, std::uint8_t version, std::uint32_t timescale, std::uint64_t duration)
{
    // Version 1 uses 64-bit creation time, modification time and duration. Version 0 uses 32 bits
    // each, so the duration is cut to its low 32 bits. Both forms end in 80 zero bytes.
    if (version == 1)
        return full_box(type, 1, join({be64(0), be64(0), be32(timescale), be64(duration), Bytes(80, 0)}));
    return full_box(type, 0, join({be32(0), be32(0), be32(timescale), be32(std::uint32_t(duration)), Bytes(80, 0)}));
}

// The defaults describe a video track ("vide") with a media time scale of 1000 and no samples.
struct TrackSpec {
    std::uint32_t id = 1;
    std::string handler = "vide";
    std::uint32_t timescale = 1000;
    std::uint64_t duration = 0;
    std::uint32_t samples = 0;
    std::uint8_t version = 0;
    bool compact_sizes = false;
};

Bytes track(TrackSpec const& spec)
{
    // The compact table holds three reserved bytes and a field size of 16, then the count. The
    // plain table holds a sample size of 0, meaning sizes vary, then the count. Either way the
    // probe gets the sample count from here.
    auto sizes = spec.compact_sizes ? full_box("stz2", 0, join({Bytes{0, 0, 0, 16}, be32(spec.samples)}))
                                    : full_box("stsz", 0, join({be32(0), be32(spec.samples)}));
    // tkhd holds two zero times, then the track id, then 68 zeros. hdlr holds a zero word, then
    // the handler type, then 13 zeros.
    return box("trak", join({full_box("tkhd", 0, join({be32(0), be32(0), be32(spec.id), Bytes(68, 0)})),
                             box("mdia", join({timing_box("mdhd", spec.version, spec.timescale, spec.duration),
                                               full_box("hdlr", 0, join({be32(0), text(spec.handler), Bytes(13, 0)})),
                                               box("minf", box("stbl", sizes))}))}));
}

Bytes movie(std::uint32_t timescale, std::uint64_t duration, std::vector<Bytes> const& tracks, std::uint8_t version = 0)
{
    Bytes content = timing_box("mvhd", version, timescale, duration);
    for (auto const& one : tracks)
        content = join({content, one});
    return join({box("ftyp", text("isom\0\0\0\0isom")), box("moov", content)});
}

// tfhd carries only the track id. With its flags at zero, each trun's first field after the
// version and flags is its sample count.
Bytes fragment(std::uint32_t track_id, std::vector<std::uint32_t> const& runs)
{
    Bytes content = full_box("tfhd", 0, be32(track_id));
    for (auto count : runs)
        content = join({content, full_box("trun", 0, be32(count))});
    return box("moof", box("traf", content));
}

class Mp4Probe : public UploadTest {
protected:
    Result<VideoInfo> probe(Bytes const& bytes) { return probe_mp4_video_info(input_file("probe.mp4", bytes), "given.mp4"); }
};

// Fps is samples over seconds. 6000/600 gives 10 s, and 300/10 gives 30. A zero media duration
// takes the movie's 4000/1000, giving 4 s. Fragment runs for track 7 add up to 10+5+15=30, which
// replaces the table's 99 and ignores track 8. The soun track is skipped, and track 2 wins over
// track 3. 1/3 s is rounded to 0.333333. With both durations zero the rate is still 30.
TEST_F(Mp4Probe, DurationAndRateFromTheHeaders)
{
    struct Case {
        std::string what;
        Bytes file;
        double duration, fps;
    };
    std::vector<Case> const cases{
        {"300 samples over 10 s", movie(1000, 10'000, {track({.timescale = 600, .duration = 6000, .samples = 300})}), 10.0, 30.0},
        {"zero media duration takes the movie's", movie(1000, 4000, {track({.duration = 0, .samples = 120})}), 4.0, 30.0},
        {"both durations zero", movie(1000, 0, {track({.duration = 0, .samples = 77})}), 0.0, 30.0},
        {"64-bit headers", movie(600, 6000, {track({.timescale = 90'000, .duration = 900'000, .samples = 250, .version = 1})}, 1), 10.0, 25.0},
        {"compact sample sizes", movie(1000, 2000, {track({.duration = 2000, .samples = 48, .compact_sizes = true})}), 2.0, 24.0},
        {"first video track of several",
         movie(1000, 1000, {track({.id = 1, .handler = "soun", .duration = 1000, .samples = 43}), track({.id = 2, .duration = 1000, .samples = 25}),
                            track({.id = 3, .duration = 1000, .samples = 60})}),
         1.0, 25.0},
        {"fragment runs count instead of the table",
         join({movie(1000, 1000, {track({.id = 7, .duration = 1000, .samples = 99})}), fragment(7, {10, 5}), box("mdat", Bytes(20, 1)),
               fragment(7, {15}), fragment(8, {1000})}),
         1.0, 30.0},
        {"whole microseconds", movie(1000, 1000, {track({.timescale = 3, .duration = 1, .samples = 1})}), 0.333333, 1 / 0.333333},
        {"huge duration", movie(1, 5, {track({.timescale = 1, .duration = UINT64_MAX, .samples = 1, .version = 1})}),
         18446744073709551615.0, 1 / 18446744073709551615.0},
    };
    for (auto const& [what, file, duration, fps] : cases) {
        auto info = probe(file);
        ASSERT_TRUE(info.has_value()) << what << ": " << info.error().message;
        EXPECT_EQ(info->duration, duration) << what;
        EXPECT_DOUBLE_EQ(info->fps, fps) << what;
        // Every case expects 1920x1080, although the tkhd boxes built here hold only zeros after
        // the id.
        EXPECT_EQ(info->width, 1920u);
        EXPECT_EQ(info->height, 1080u);
        EXPECT_EQ(info->filename, "given.mp4");
        EXPECT_EQ(info->format, "MP4 (MP4 Video) - given.mp4");
    }
}

TEST_F(Mp4Probe, PrintsTheTrackLine)
{
    // The track line prints fps and duration to two decimals, plus the raw sample count.
    auto lines = printed_lines([&] { (void)probe(movie(1000, 10'000, {track({.duration = 10'000, .samples = 300})})); });
    EXPECT_EQ(lines, std::vector<std::string>{"Parsed MP4 video track: 1920x1080 at 30.00fps, duration: 10.00s, samples: 300"});
}

// A size of 0 runs the box to the end of the file. A size of 1 means a 64-bit size follows the
// type, so the header is 16 bytes. Seven trailing zero bytes, too few for a box header, are
// tolerated. Each layout gives 50 samples over 2 s, or 25 fps.
TEST_F(Mp4Probe, BoxSizesOfEveryForm)
{
    auto moov_content = join({timing_box("mvhd", 0, 1000, 2000), track({.duration = 2000, .samples = 50})});
    std::vector<std::pair<std::string, Bytes>> const files{
        {"movie box to the end of the file", join({box("ftyp", text("isom")), be32(0), text("moov"), moov_content})},
        {"64-bit sizes", join({be32(1), text("mdat"), be64(16 + 5), Bytes(5, 0), be32(1), text("moov"), be64(16 + moov_content.size()), moov_content})},
        {"padding after the last box", join({box("moov", moov_content), Bytes(7, 0)})},
    };
    for (auto const& [what, file] : files) {
        auto info = probe(file);
        ASSERT_TRUE(info.has_value()) << what << ": " << info.error().message;
        EXPECT_EQ(info->fps, 25.0) << what;
    }
}

TEST_F(Mp4Probe, HostileOrBrokenBoxesAreRefusedWithAMessage)
{
    auto good_track = track({.duration = 1000, .samples = 30});
    Bytes deep = box("moov", timing_box("mvhd", 0, 1000, 1000));
    // Nests 2000 more moov boxes around the first one. The case below expects the probe not to
    // descend into them.
    for (int level = 0; level < 2000; ++level)
        deep = box("moov", deep);
    struct Case {
        std::string what;
        Bytes file;
        std::string message;
    };
    // Each refusal names the box and the figure that failed. For plain text, the first four
    // characters are read as a size and the next four as the type. A size of 4 is below the 8-byte
    // header. A 64-bit size needs 8 bytes after the type, and only 4 are given. A zero time scale
    // is refused instead of used as a divisor.
    std::vector<Case> const cases{
        {"empty file", {}, "Failed to read MP4 header: no movie box (moov)"},
        {"not an MP4", text("hello, world! this is text"), "Failed to read MP4 header: box o, w of 1751477356 bytes runs past the end of its container"},
        {"box past the end", join({be32(1000), text("moov"), Bytes(10, 0)}), "Failed to read MP4 header: box moov of 1000 bytes runs past the end of its container"},
        {"size below its header", join({be32(4), text("moov"), Bytes(10, 0)}), "Failed to read MP4 header: box moov has an invalid size of 4"},
        {"64-bit size past the end", join({be32(1), text("mdat"), be64(1ull << 62), Bytes(10, 0)}),
         "Failed to read MP4 header: box mdat of 4611686018427387904 bytes runs past the end of its container"},
        {"64-bit size cut off", join({be32(1), text("mdat"), Bytes(4, 0)}), "Failed to read MP4 header: box mdat is too short for its 64-bit size"},
        {"child past its parent", box("moov", join({be32(100), text("mvhd")})),
         "Failed to read MP4 header: box mvhd of 100 bytes runs past the end of its container"},
        {"short movie header", box("moov", full_box("mvhd", 0, be32(0))), "Failed to read MP4 header: box mvhd is too short"},
        {"unknown header version", box("moov", full_box("mvhd", 2, Bytes(40, 0))), "Failed to read MP4 header: box mvhd has unsupported version 2"},
        {"no movie header", box("moov", good_track), "Failed to read MP4 header: no movie header box (mvhd)"},
        {"track without handler", movie(1000, 1000, {box("trak", full_box("tkhd", 0, Bytes(12, 0)))}),
         "Failed to read MP4 header: track 1 has no media header box (mdhd)"},
        {"fragment without header", join({movie(1000, 1000, {good_track}), box("moof", box("traf", full_box("trun", 0, be32(3))))}),
         "Failed to read MP4 header: track fragment without a track fragment header"},
        {"nested movie boxes are not followed", deep, "Failed to read MP4 header: no movie header box (mvhd)"},
        {"no video track", movie(1000, 1000, {track({.handler = "soun", .duration = 1000, .samples = 43})}), "No video track found in MP4 file"},
        {"zero movie time scale", movie(0, 1000, {good_track}), "Invalid MP4 header: the movie header's time scale is 0"},
        {"zero media time scale", movie(1000, 1000, {track({.timescale = 0, .duration = 5, .samples = 3})}),
         "Invalid MP4 header: the video track's media time scale is 0"},
    };
    for (auto const& [what, file, message] : cases) {
        auto info = probe(file);
        ASSERT_TRUE(info.is_error()) << what;
        EXPECT_EQ(info.error().message, message) << what;
    }
    // The system's own text, then the code, the same on both systems.
    auto absent = probe_mp4_video_info(inputs() / "absent.mp4", "x.mp4").error().message;
    EXPECT_TRUE(absent.ends_with(" (os error 2)")) << absent;
    if (!test::on_windows)
        EXPECT_EQ(absent, "No such file or directory (os error 2)");
}

} // namespace
} // namespace reeltwine
