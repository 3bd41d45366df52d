/*
 * Drives the host's camera preview and recording commands through the StandInHost fixture, whose
 * ffmpeg program logs each argument list it gets (calls, calls_once) and feeds preview frames. The
 * tests check the exact ffmpeg arguments and log lines, and the time taken to let go of a running
 * capture. They also check the error texts and that no recording or child process stays behind
 * after a restart or a failed start. The last test runs the real ffmpeg through
 * camera_frame_reader_task and checks the stored frame is a whole JPEG and the child is reaped.
 */
#include "camera_capture/camera_capture_state.h"
#include "camera_capture/camera_frame_reader.h"
#include "common/base64.h"
#include "stand_in_host.h"
#include "runtime/child_process.h"
#include "stream_fixture.h"

namespace reeltwine {
namespace {

using namespace testing;

using CameraCapture = StandInHost;

TEST_F(CameraCapture, PreviewThenARecordingThatFinishesOnQuit)
{
    // Before anything has started there is neither a frame nor a recording.
    EXPECT_EQ(host->error("get_camera_preview_frame"), "No frame available");
    EXPECT_EQ(host->error("stop_camera_recording"), "Not recording");

    EXPECT_EQ(host->ok("start_camera_preview"), "null");
    ASSERT_TRUE(frames_arrive());
    auto preview_arguments = joined({input_for(numbered_camera("0")), preview_output});
    ASSERT_EQ(calls_once(1), std::vector<std::vector<std::string>>{preview_arguments});
    // Windows uses dshow with a "video=" prefix; Linux uses v4l2, and the number 0 becomes
    // /dev/video0.
    std::string const logged_input = test::on_windows ? R"(["-f", "dshow", "-framerate", "30", "-video_size", "640x480", "-i", "video=0", )"
                                                      : R"(["-f", "v4l2", "-framerate", "30", "-video_size", "640x480", "-i", "/dev/video0", )";
    // The spawn log line must appear exactly once, naming the program path and every argument as a
    // quoted literal.
    EXPECT_EQ(count_lines(host->out(), "Spawning ffmpeg (" + files::utf8_from_path(program()) + ") with args: " + logged_input +
                                           R"("-c:v", "mjpeg", "-q:v", "5", "-f", "image2pipe", "-"])"),
              1u)
        << host->out();

    auto recording = host->call("start_camera_recording", R"({"deviceId":"2"})");
    EXPECT_TRUE(recording.ok) << recording.error;
    // The recording starts only after the running preview has been stopped, which takes at least
    // 800 ms.
    EXPECT_GE(recording.took, std::chrono::milliseconds(800)) << "the running preview is let go first";
    auto all_calls = calls_once(2);
    ASSERT_EQ(all_calls.size(), 2u);
    // 34 arguments: 8 input arguments plus 18 VP9 options give 26, so the file path sits at index
    // 26; with the path and the 7 preview-output arguments the total is 34.
    ASSERT_EQ(all_calls[1].size(), 34u);
    auto path = all_calls[1][26];
    EXPECT_EQ(all_calls[1], joined({input_for(numbered_camera("2")),
                                    {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-color_primaries", "bt709", "-color_trc", "bt709",
                                     "-colorspace", "bt709", "-color_range", "tv", "-b:v", "2M", "-deadline", "realtime",
                                     "-cpu-used", "4", path},
                                    preview_output}));
    EXPECT_EQ(fs::path(path).parent_path(), host->tmp());
    auto name = fs::path(path).filename().string();
    // 10 characters for "recording_", 36 in between and 5 for ".webm".
    EXPECT_TRUE(name.starts_with("recording_") && name.ends_with(".webm") && name.size() == 10 + 36 + 5) << name;
    EXPECT_TRUE(frames_arrive()) << "the recording keeps the preview going";

    EXPECT_EQ(host->error("start_camera_recording"), "Already recording");
    // A refused start spawns nothing new.
    EXPECT_EQ(calls().size(), 2u);

    auto stopped = host->call("stop_camera_recording");
    EXPECT_EQ(stopped.json, json_text(path)) << stopped.error;
    // Stopping takes at least 1.5 s, and the file then holds WEBM-END, so ffmpeg was let finish
    // rather than killed.
    EXPECT_GE(stopped.took, std::chrono::milliseconds(1500));
    EXPECT_EQ(read_text(path), "WEBM-START\nWEBM-END\n") << "ffmpeg was asked to finish with q";
    EXPECT_EQ(host->error("stop_camera_recording"), "Not recording");
    // The recorded file comes back as a base64 JSON string.
    EXPECT_EQ(host->ok("get_recorded_video_base64", R"({"path":)" + json_text(path) + "}"), json_text(base64_of(read_text(path))));
    EXPECT_EQ(host->ok("get_camera_preview_frame"), json_text(base64_of(frame))) << "the last frame stays";
}

TEST_F(CameraCapture, ANewStartEndsTheRunningCaptureWithoutAskingAndForgetsItsRecording)
{
    // A null deviceId is accepted, and the recording itself starts frames flowing.
    EXPECT_EQ(host->ok("start_camera_recording", R"({"deviceId":null})"), "null");
    ASSERT_TRUE(frames_arrive());
    // The recording's output path, at index 26 as in the first test.
    auto path = calls().at(0).at(26);

    // A device id with quotes and a colon is passed to ffmpeg unchanged.
    auto preview = host->call("start_camera_preview", R"({"deviceId":"My \"Cam\": 2"})");
    EXPECT_TRUE(preview.ok) << preview.error;
    EXPECT_GE(preview.took, std::chrono::milliseconds(800));
    EXPECT_EQ(calls_once(2).at(1), joined({input_for("My \"Cam\": 2"), preview_output}));
    // In the log, the inner quotes are escaped within the quoted argument.
    EXPECT_NE(host->out().find(test::on_windows ? R"("-i", "video=My \"Cam\": 2", )" : R"("-i", "My \"Cam\": 2", )"),
              std::string::npos)
        << host->out();
    EXPECT_TRUE(eventually([&] { return host->children().size() == 1; })) << describe(host->children());
    // The earlier ffmpeg was killed, so its file lacks WEBM-END.
    EXPECT_EQ(read_text(path), "WEBM-START\n") << "killed, not asked to finish";
    EXPECT_EQ(host->error("stop_camera_recording"), "Not recording");

    // A recording ended by stopping the preview is gone as well.
    EXPECT_EQ(host->ok("start_camera_recording"), "null");
    EXPECT_EQ(host->ok("stop_camera_preview"), "null");
    // Stopping the preview also drops the recording that shared its ffmpeg.
    EXPECT_EQ(host->error("stop_camera_recording"), "Not recording");
    EXPECT_TRUE(eventually([&] { return host->children().empty(); })) << describe(host->children());
}

TEST_F(CameraCapture, FailedStartsLeaveNoCaptureAndNoRecordingBehind)
{
    EXPECT_EQ(host->ok("start_camera_preview"), "null");
    ASSERT_TRUE(frames_arrive());

    // Not located: the capture that runs is not touched. (Moved away: Windows deletes no
    // program while it runs.)
    fs::rename(program(), program().parent_path() / "moved.exe");
    auto not_found = "bundled ffmpeg.exe not found at " + files::utf8_from_path(program());
    EXPECT_EQ(host->error("start_camera_recording"), not_found);
    EXPECT_EQ(host->error("start_camera_preview"), not_found);
    // A failed lookup leaves the running preview's child in place.
    EXPECT_EQ(host->children().size(), 1u);

    // Located but not startable: the running capture was already ended, no recording is kept.
    fs::create_directory(program());
    // The system's text: Linux's exactly; Windows' by its shape (Wine says "Invalid handle"
    // where Windows says "Access is denied").
    auto cannot_spawn = "Failed to spawn ffmpeg at " + files::utf8_from_path(program()) + ": ";
    // The second attempt fails the same way instead of "Already recording", which shows the first
    // failure kept no recording.
    for (char const* attempt : {"first", "again: not refused as already recording"}) {
        auto refusal = host->error("start_camera_recording");
        if (test::on_windows)
            EXPECT_TRUE(refusal.starts_with(cannot_spawn) && refusal.find(" (os error ") != std::string::npos) << attempt << ": " << refusal;
        else
            EXPECT_EQ(refusal, cannot_spawn + "Permission denied (os error 13)") << attempt;
    }
    EXPECT_EQ(host->error("stop_camera_recording"), "Not recording");
    // The preview that was running is gone, because it was ended before the spawn failed.
    EXPECT_TRUE(eventually([&] { return host->children().empty(); })) << describe(host->children());

    auto empty = host->tmp() / "empty.webm";
    std::ofstream(empty).close();
    // An empty file gives an empty base64 string, not an error.
    EXPECT_EQ(host->ok("get_recorded_video_base64", R"({"path":)" + json_text(empty.string()) + "}"), R"("")");
    auto missing = host->error("get_recorded_video_base64", R"({"path":)" + json_text((host->tmp() / "missing.webm").string()) + "}");
    // A missing file ends in "(os error 2)" on both systems; only Linux's full text is fixed.
    EXPECT_TRUE(missing.ends_with(" (os error 2)")) << missing;
    if (!test::on_windows) {
        EXPECT_EQ(missing, "No such file or directory (os error 2)");
    }
}

// The real ffmpeg's motion-JPEG stream through the same reader the camera uses.
TEST(CameraFrameReader, CutsTheRealFfmpegStreamAndReapsTheChild)
{
    REELTWINE_SKIP_WITHOUT_REAL_FFMPEG();
    auto child = runtime::ChildProcess::spawn(runtime::ChildOptions{
        .program = "ffmpeg",
        .arguments = {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=30", "-t", "0.5", "-c:v", "mjpeg",
                      "-q:v", "5", "-f", "image2pipe", "-"},
        .stdin_mode = runtime::Stdio::Null,
        .stdout_mode = runtime::Stdio::Piped,
        .stderr_mode = runtime::Stdio::Inherit,
    });
    ASSERT_TRUE(child.has_value()) << child.error().message;
    auto output = std::move(*child->take_stdout());
    // The reader runs until ffmpeg's 0.5 s stream ends, cutting pictures and storing the latest in
    // the shared camera capture state.
    run_task(camera_frame_reader_task(std::move(*child), std::move(output)));

    auto latest = run_task([]() -> runtime::Task<std::optional<std::string>> {
        co_return (co_await camera_capture_state().lock())->latest_frame;
    }());
    ASSERT_TRUE(latest);
    auto jpeg = base64_decode(*latest);
    ASSERT_TRUE(jpeg.has_value());
    ASSERT_GT(jpeg->size(), 4u);
    // FF D8 starts a JPEG and FF D9 ends it, so the stored frame is one whole picture.
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    EXPECT_EQ(jpeg->back(), 0xD9);
    // The size read from the JPEG matches the testsrc size of 160x120.
    EXPECT_EQ(jpeg_size(*jpeg), (std::pair{160, 120}));
    // The reader also waited for the child, so no child or zombie is left.
    EXPECT_TRUE(children_of_this_process().empty()) << describe(children_of_this_process());
}

} // namespace
} // namespace reeltwine
