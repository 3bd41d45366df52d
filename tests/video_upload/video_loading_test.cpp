#include "upload_test_support.h"

#include "video_processor/video_loading.h"

#include <regex>

namespace reeltwine {
namespace {

using namespace testing;

class VideoLoading : public UploadTest {
protected:
    Answer load(std::filesystem::path const& path)
    {
        return call("load_video_file", R"({"filePath":)" + json_text(files::utf8_from_path(path)) + "}");
    }

    runtime::Task<VideoStreamStatus> status()
    {
        auto processor = co_await video_processor().lock();
        co_return *co_await processor->status->read();
    }
};

TEST_F(VideoLoading, SizeEstimateRowsIncludeTheirUpperBound)
{
    struct Row {
        std::uint64_t size;
        std::uint32_t width, height;
        double duration;
    };
    std::vector<Row> const rows{
        {12, 640, 480, 5.0},
        {1'000'000, 640, 480, 5.0},           {1'000'001, 640, 480, 15.0},
        {5'000'000, 640, 480, 15.0},          {5'000'001, 1280, 720, 15.0},
        {10'000'000, 1280, 720, 15.0},        {10'000'001, 1280, 720, 60.0},
        {20'000'000, 1280, 720, 60.0},        {20'000'001, 1920, 1080, 60.0},
        {50'000'000, 1920, 1080, 60.0},       {50'000'001, 1920, 1080, 300.0},
        {200'000'000, 1920, 1080, 300.0},     {200'000'001, 1920, 1080, 600.0},
    };
    for (auto const& row : rows) {
        auto document = answer_document(load(input_file("clip.mp4", row.size)));
        EXPECT_EQ(unsigned_member(document, "width"), row.width) << row.size;
        EXPECT_EQ(unsigned_member(document, "height"), row.height) << row.size;
        EXPECT_EQ(float_member(document, "duration"), row.duration) << row.size;
        EXPECT_EQ(float_member(document, "fps"), 30.0) << row.size;
        EXPECT_EQ(text_member(document, "format"), "Windows Compatible (MP4)");
        EXPECT_EQ(text_member(document, "filename"), "clip.mp4");
    }
}

TEST_F(VideoLoading, AnswerRecordLogLinesAndStoredStateAgree)
{
    auto path = input_file("Holiday Clip.mp4", 12);
    Answer answer;
    auto lines = printed_lines([&] { answer = load(path); });
    auto document = answer_document(answer);
    auto id = text_member(document, "id");
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << id;
    EXPECT_EQ(answer.json, R"({"id":")" + id +
                               R"j(","filename":"Holiday Clip.mp4","duration":5.0,"width":640,"height":480,"fps":30.0,"format":"Windows Compatible (MP4)"})j");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Video loaded on Windows: Holiday Clip.mp4 (12 bytes, estimated 5s)",
                         "Windows video info: VideoInfo { id: \"" + id +
                             "\", filename: \"Holiday Clip.mp4\", duration: 5.0, width: 640, height: 480, fps: 30.0, format: \"Windows Compatible (MP4)\" }",
                     }));

    EXPECT_EQ(success_json(call("get_video_info")), answer.json);
    auto stream = run_task(status());
    EXPECT_EQ(stream.duration, 5.0);
    EXPECT_EQ(stream.target_fps, 30.0);
    EXPECT_FALSE(stream.is_playing);
    auto stored_path = run_task([]() -> runtime::Task<std::optional<std::filesystem::path>> {
        auto processor = co_await video_processor().lock();
        co_return processor->video_path;
    }());
    EXPECT_EQ(stored_path, path);
}

TEST_F(VideoLoading, ExtensionIsLowerCasedWithTheFullUnicodeMapping)
{
    struct Case {
        std::string name;
        std::string outcome; // the format text, or the refusal
    };
    std::vector<Case> const cases{
        {"clip.MOV", "Windows Compatible (MOV)"},
        {"clip.WebM", "Windows Compatible (WEBM)"},
        {"clip.m\u212Av", "Windows Compatible (MKV)"}, // KELVIN SIGN lower-cases to k
        {"clip.avi", "Windows Compatible (AVI)"},
        {"clip.flv", "Windows Compatible (FLV)"},
        {"clip.wmv", "Windows Compatible (WMV)"},
        {"clip.m4v", "Windows Compatible (M4V)"},
        {".mp4", "Unsupported video format: "},
        {"clip", "Unsupported video format: "},
        {".tmpAb12Cd", "Unsupported video format: "},
        {"clip.mp4.txt", "Unsupported video format: txt"},
        {"clip.M\u00C4P", "Unsupported video format: m\u00E4p"},
    };
    // Windows drops a name's trailing dot, and the file service refuses such a name.
    auto const dotted = input_file("clip.", 100);
    EXPECT_EQ(failure_text(load(dotted)), test::on_windows ? "Video file not found: " + files::utf8_from_path(dotted)
                                                           : "Unsupported video format: ");
    for (auto const& [name, outcome] : cases) {
        auto answer = load(input_file(name, 100));
        if (answer.succeeded())
            EXPECT_EQ(text_member(answer_document(answer), "format"), outcome) << name;
        else
            EXPECT_EQ(failure_text(answer), outcome) << name;
    }
}

TEST_F(VideoLoading, RefusalsComeBeforeAnythingIsStored)
{
    auto first = success_json(load(input_file("first.webm", 2'000'000)));

    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    std::vector<Case> const cases{
        {inputs() / "missing.mp4", "Video file not found: " + (inputs() / "missing.mp4").string()},
        {"", "Video file not found: "},
        {input_file("empty.mp4", 0), "Failed to read file header: failed to fill whole buffer"},
        {input_file("short.mp4", 11), "Failed to read file header: failed to fill whole buffer"},
        {inputs(), "Unsupported video format: "},
        {input_file("notes.txt", 100), "Unsupported video format: txt"},
    };
    for (auto const& [path, message] : cases)
        EXPECT_EQ(failure_text(load(path)), message) << path;

    // A folder named like a video gets past the name test and fails at the header read on
    // Linux; Windows refuses to open it for reading at all.
    std::filesystem::create_directory(inputs() / "folder.mp4");
    auto folder = failure_text(load(inputs() / "folder.mp4"));
    if (test::on_windows)
        EXPECT_TRUE(folder.ends_with(" (os error 5)")) << folder;
    else
        EXPECT_EQ(folder, "Failed to read file header: Is a directory (os error 21)");

    EXPECT_EQ(success_json(call("get_video_info")), first);
    EXPECT_EQ(run_task(status()).duration, 15.0);
}

TEST_F(VideoLoading, EveryLoadMakesANewIdAndNothingIsLoadedBefore)
{
    EXPECT_EQ(success_json(call("get_video_info")), "null");
    auto path = input_file("clip.mkv", 500);
    auto first = text_member(answer_document(load(path)), "id");
    auto second = text_member(answer_document(load(path)), "id");
    EXPECT_NE(first, second);
    EXPECT_EQ(text_member(answer_document(call("get_video_info")), "id"), second);
}

TEST_F(VideoLoading, FileNameIsTheLastComponentOrUnknown)
{
    std::filesystem::create_directory(inputs() / "sub");
    input_file("sub/clip.avi", 50);
    auto document = answer_document(load(inputs().string() + "/sub/./clip.avi"));
    EXPECT_EQ(text_member(document, "filename"), "clip.avi");

}

} // namespace
} // namespace reeltwine
