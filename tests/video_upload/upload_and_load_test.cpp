/*
 * Tests the two commands that save an upload to the temporary folder and load it as the current
 * video: `stream_upload_and_load_video` takes a JSON byte array and `upload_and_load_video` takes
 * base64 text. Each test checks the answer, the processor's `video_path`, the saved bytes and the
 * printed log lines. Real clips are made by ffmpeg, and those tests are skipped without it. Files
 * with the MP4-family extensions are described from their headers, and any other accepted file
 * falls back to a size estimate.
 */
#include "upload_test_support.h"

#include "common/base64.h"

#include <algorithm>
#include <regex>

namespace reeltwine {
namespace {

using namespace testing;

class UploadAndLoad : public UploadTest {
protected:
    void SetUp() override
    {
        UploadTest::SetUp();
        allow_leftover_files(); // a saved file stays in its session, which these commands never hand out
    }

    // `json_text` quotes and escapes the name, and `json_byte_array` writes each byte as a number.
    Answer stream_upload(std::string const& filename, std::vector<std::uint8_t> const& bytes)
    {
        return call("stream_upload_and_load_video", R"({"filename":)" + json_text(filename) + R"(,"fileData":)" + json_byte_array(bytes) + "}");
    }

    Answer base64_upload(std::string const& filename, std::string const& file_data)
    {
        return call("upload_and_load_video", R"({"filename":)" + json_text(filename) + R"(,"fileData":)" + json_text(file_data) + "}");
    }

    // Reads the shared processor's loaded path, or an empty path when nothing is loaded.
    std::filesystem::path loaded_path()
    {
        return run_task([]() -> runtime::Task<std::filesystem::path> {
            auto processor = co_await video_processor().lock();
            co_return processor->video_path.value_or("");
        }());
    }

    static bool has_line(std::vector<std::string> const& lines, std::string const& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// Half a second at 30 fps, so 15 frames at 64x48.
std::string const small_clip = "-f lavfi -i testsrc=duration=0.5:size=64x48:rate=30 -c:v mpeg4";

// In the first case ffmpeg writes the movie box after the media data. In the fragmented case
// `empty_moov` leaves the header duration at 0, yet the 15 samples are still counted from the
// fragments. The log line writes the duration as "0.5" or "0".
TEST_F(UploadAndLoad, RealClipsAreDescribedFromTheirHeader)
{
    REELTWINE_SKIP_WITHOUT_REAL_FFMPEG();
    struct Case {
        std::string what, ffmpeg_arguments;
        double duration;
        std::string track_line;
    };
    std::vector<Case> const cases{
        {"header after the media data", small_clip, 0.5, "Parsed MP4 video track: 1920x1080 at 30.00fps, duration: 0.50s, samples: 15"},
        {"fragmented", small_clip + " -movflags frag_keyframe+empty_moov", 0.0,
         "Parsed MP4 video track: 1920x1080 at 30.00fps, duration: 0.00s, samples: 15"},
    };
    for (auto const& [what, ffmpeg_arguments, duration, track_line] : cases) {
        auto bytes = file_bytes(ffmpeg_clip("clip.mp4", ffmpeg_arguments));
        Answer answer;
        auto lines = printed_lines([&] { answer = stream_upload("My Clip.mp4", bytes); });
        auto document = answer_document(answer);
        EXPECT_EQ(float_member(document, "duration"), duration) << what;
        EXPECT_EQ(float_member(document, "fps"), 30.0) << what;
        EXPECT_EQ(unsigned_member(document, "width"), 1920u);
        EXPECT_EQ(unsigned_member(document, "height"), 1080u);
        EXPECT_EQ(text_member(document, "filename"), "My Clip.mp4");
        EXPECT_EQ(text_member(document, "format"), "MP4 (MP4 Video) - My Clip.mp4");
        EXPECT_TRUE(has_line(lines, track_line)) << what;
        // The stored video info must answer the same JSON as the upload did.
        EXPECT_EQ(success_json(call("get_video_info")), answer.json);

        // The loaded file is the saved copy in the temporary folder.
        auto saved = loaded_path();
        EXPECT_EQ(saved.parent_path(), temp_folder());
        EXPECT_EQ(file_bytes(saved), bytes);
        EXPECT_TRUE(has_line(lines, "File uploaded successfully to: " + saved.string())) << what;
        EXPECT_TRUE(has_line(lines, "Video loaded on Windows: My Clip.mp4 (" + std::to_string(bytes.size()) + " bytes, " +
                                        (duration == 0.5 ? "0.5" : "0") + "s)"))
            << what;
    }
}

TEST_F(UploadAndLoad, LogLinesOfAStreamedUpload)
{
    REELTWINE_SKIP_WITHOUT_REAL_FFMPEG();
    auto bytes = file_bytes(ffmpeg_clip("clip.mp4", small_clip));
    Answer answer;
    auto lines = printed_lines([&] { answer = stream_upload("clip.mp4", bytes); });
    auto debug = "VideoInfo { id: \"" + text_member(answer_document(answer), "id") +
                 "\", filename: \"clip.mp4\", duration: 0.5, width: 1920, height: 1080, fps: 30.0, format: \"MP4 (MP4 Video) - clip.mp4\" }";
    auto size = std::to_string(bytes.size());
    auto saved = loaded_path().string();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "stream_upload_and_load_video called with filename: clip.mp4, data_size: " + size);
    EXPECT_EQ(lines[1], "Video format is supported, proceeding with upload...");
    EXPECT_EQ(lines[2], "Uploading complete file: clip.mp4 (" + size + " bytes)");
    EXPECT_EQ(lines[3], "Windows upload - filename: clip.mp4, data length: " + size);
    EXPECT_TRUE(lines[4].starts_with("Complete file upload successful: clip.mp4 -> " + saved + " (session: ")) << lines[4];
    EXPECT_EQ(lines[5], "File uploaded successfully to: " + saved);
    EXPECT_EQ(lines[6], "Windows video loading: original_filename=clip.mp4, file_extension=mp4");
    EXPECT_EQ(lines[7], "Parsed MP4 video track: 1920x1080 at 30.00fps, duration: 0.50s, samples: 15");
    EXPECT_EQ(lines[8], "Successfully parsed MP4 file: " + debug);
    EXPECT_EQ(lines[9], "Video loaded on Windows: clip.mp4 (" + size + " bytes, 0.5s)");
    EXPECT_EQ(lines[10], "Windows video info: " + debug);
    EXPECT_EQ(lines[11], "Video loaded successfully: " + debug);
}

// Failed or skipped header reads yield the estimate: width 640 and 5.0 s. The format names the
// upper-cased extension. For the MOV case, the bytes of "not a movie" are read as a size and the
// type "a mo". A webm file is never parsed, so it prints no fallback line.
TEST_F(UploadAndLoad, UnreadableHeadersFallBackToTheSizeEstimate)
{
    struct Case {
        std::string what, filename;
        std::vector<std::uint8_t> bytes;
        std::string fallback_line; // empty: the header is not read at all
        std::string format;
    };
    std::vector<Case> cases{
        {"not an MP4 at all", "clip.MOV", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'},
         "Failed to parse MP4 file: Failed to read MP4 header: box a mo of 1852797984 bytes runs past the end of its container, falling back to estimation",
         "Windows Compatible (MOV)"},
        {"other formats are never read", "clip.webm", {1, 2, 3}, "", "Windows Compatible (WEBM)"},
    };
    // The audio-only case joins the table only off Windows.
    if (!test::on_windows) { // the clip needs a real ffmpeg
        cases.push_back({"audio only", "song.mp4", file_bytes(ffmpeg_clip("audio.mp4", "-f lavfi -i sine=duration=0.5 -c:a aac")),
                         "Failed to parse MP4 file: No video track found in MP4 file, falling back to estimation", "Windows Compatible (MP4)"});
    }
    for (auto const& [what, filename, bytes, fallback_line, format] : cases) {
        Answer answer;
        auto lines = printed_lines([&] { answer = stream_upload(filename, bytes); });
        auto document = answer_document(answer);
        EXPECT_EQ(text_member(document, "format"), format) << what;
        EXPECT_EQ(text_member(document, "filename"), filename) << what;
        EXPECT_EQ(unsigned_member(document, "width"), 640u) << what;
        EXPECT_EQ(float_member(document, "duration"), 5.0) << what;
        if (!fallback_line.empty()) {
            EXPECT_TRUE(has_line(lines, fallback_line)) << what;
        }
        EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](auto const& line) { return line.starts_with("Successfully parsed"); })) << what;
    }
}

TEST_F(UploadAndLoad, RefusalsKeepThePreviousVideo)
{
    // A 3-byte mkv loads because its header is never parsed. It becomes the video that every
    // refusal below must leave in place.
    auto first = success_json(stream_upload("first.mkv", {1, 2, 3}));

    std::vector<std::string> lines;
    // A refused extension prints only the call line and the refusal.
    lines = printed_lines([&] { EXPECT_EQ(failure_text(stream_upload("notes.txt", {1, 2, 3})), "Unsupported video format"); });
    EXPECT_EQ(lines, (std::vector<std::string>{"stream_upload_and_load_video called with filename: notes.txt, data_size: 3",
                                               "Unsupported video format: notes.txt"}));
    EXPECT_EQ(failure_text(stream_upload("clip.mp4", {})), "Streaming upload failed: Cannot upload empty file: clip.mp4");
    EXPECT_EQ(failure_text(base64_upload("clip.txt", "AAAA")), "Unsupported video format");
    EXPECT_EQ(failure_text(base64_upload("clip.mp4", "AAA")), "Upload failed: Failed to decode file data: Invalid padding");
    // Eleven bytes decode and are saved, but the header read comes up short.
    EXPECT_EQ(failure_text(base64_upload("clip.mp4", base64_encode(std::vector<std::uint8_t>(11, 1)))),
              "Video loading failed: Failed to read file header: failed to fill whole buffer");
    EXPECT_EQ(success_json(call("get_video_info")), first);
    // Only the two files that reached a session were saved.
    EXPECT_EQ(files_in_temp_folder().size(), 2u);
}

TEST_F(UploadAndLoad, Base64UploadLoadsItsSavedFileUnderTheGivenName)
{
    // Twelve bytes of base64. The answer keeps the given name while the saved file gets a
    // generated name.
    auto document = answer_document(base64_upload("Clip.WebM", base64_encode(std::vector<std::uint8_t>(12, 9))));
    EXPECT_EQ(text_member(document, "format"), "Windows Compatible (WEBM)");
    EXPECT_EQ(text_member(document, "filename"), "Clip.WebM");
    // The saved name is ".tmp" followed by six letters or digits, with no extension.
    EXPECT_TRUE(std::regex_match(loaded_path().filename().string(), std::regex("\\.tmp[A-Za-z0-9]{6}")));
    EXPECT_EQ(loaded_path().parent_path(), temp_folder());
}

TEST_F(UploadAndLoad, ANameCannotForgeLogLines)
{
    // The name passes the extension test; each of its line feeds used to start a line.
    std::string const forged_json = R"(x\nUpload complete: 999 bytes written\n.webm)";
    std::string const shown = R"(x\nUpload complete: 999 bytes written\n.webm)";
    std::vector<std::uint8_t> const bytes(12, 1);
    // A plain upload of the same bytes sets how many lines a forged name may produce.
    auto plain_lines = printed_lines([&] { EXPECT_TRUE(stream_upload("x.webm", bytes).succeeded()); });

    Answer answer;
    auto lines = printed_lines([&] {
        answer = call("stream_upload_and_load_video", R"({"filename":")" + forged_json + R"(","fileData":)" + json_byte_array(bytes) + "}");
    });
    EXPECT_EQ(text_member(answer_document(answer), "filename"), "x\nUpload complete: 999 bytes written\n.webm");
    ASSERT_EQ(lines.size(), plain_lines.size());
    EXPECT_FALSE(has_line(lines, "Upload complete: 999 bytes written"));
    EXPECT_EQ(lines[0], "stream_upload_and_load_video called with filename: " + shown + ", data_size: 12");
    EXPECT_EQ(lines[2], "Uploading complete file: " + shown + " (12 bytes)");
    EXPECT_TRUE(has_line(lines, "Video loaded on Windows: " + shown + " (12 bytes, 5s)"));

    // The chunked road's first line, and a refused name's echo.
    lines = printed_lines([&] {
        // A size of 0 and a chunk size of 1 give the start line "(0 bytes, 1 byte chunks)".
        call("start_stream_upload", R"({"filename":")" + forged_json + R"(","fileSize":0,"chunkSize":1})");
        // The carriage return and line feed in a refused name are echoed escaped, in both the call
        // line and the refusal.
        call("stream_upload_and_load_video", R"({"filename":"a\r\n.txt","fileData":[1]})");
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Starting stream upload: " + shown + " (0 bytes, 1 byte chunks)",
                         R"(stream_upload_and_load_video called with filename: a\r\n.txt, data_size: 1)",
                         R"(Unsupported video format: a\r\n.txt)",
                     }));
}

} // namespace
} // namespace reeltwine
