/*
 * Streams a loaded clip through the host's bundled ffmpeg in two loops, polling status and frame
 * batches all the while, so the host must keep answering calls while ffmpeg runs. It then checks
 * that each loop ran ffmpeg with the same arguments, that the log lines come in order, and what
 * the final status reports.
 */
#include "stream/stand_in_host.h"

namespace reeltwine {
namespace {

using namespace testing;

using StreamThroughTheHost = StandInHost;

TEST_F(StreamThroughTheHost, ALoadedClipLoopsThroughTheBundledFfmpegWhileCallsKeepBeingAnswered)
{
    auto clip = make_clip(host->tmp(), "clip.mp4", 0.8, 10);
    auto loaded = host->ok("load_video_file", R"({"filePath":")" + clip.string() + R"("})");
    EXPECT_NE(loaded.find(R"("filename":"clip.mp4")"), std::string::npos) << loaded;
    EXPECT_EQ(host->ok("set_video_loop_settings", R"({"loopCount":2,"autoStart":true})"), "null");
    EXPECT_EQ(host->ok("start_video_stream"), "null");

    // ffmpeg's standard input is not the host's: every call sent meanwhile is answered.
    std::size_t batches = 0;
    // Each round sends two calls until the host logs that streaming completed.
    while (count_lines(host->out(), "Video streaming completed") == 0) {
        auto status = host->ok("get_video_stream_status");
        ASSERT_TRUE(status.starts_with(R"({"is_playing":)")) << status;
        auto batch = host->ok("get_video_frame_batch");
        if (batch != "null") {
            ++batches;
            // 255 and 216 are FF D8 written as decimals, so each batch begins with a JPEG start.
            EXPECT_TRUE(batch.starts_with(R"({"frames":[{"data":[255,216,)")) << batch.substr(0, 80);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Batches still queued after completion are drained and counted as well.
    while (host->ok("get_video_frame_batch") != "null")
        ++batches;
    // 16 batches over the two loops.
    EXPECT_EQ(batches, 16u);

    // -re makes ffmpeg read the clip at its own rate, and scale=640:-1 keeps its aspect at 640
    // wide.
    auto pass = std::vector<std::string>{"-re", "-i", clip.string(), "-vf", "scale=640:-1", "-c:v", "mjpeg", "-q:v", "5",
                                         "-f", "image2pipe", "-"};
    // One ffmpeg run per loop, with identical arguments.
    EXPECT_EQ(calls(), (std::vector<std::vector<std::string>>{pass, pass}));
    auto log = lines_of(host->out());
    auto started = std::find(log.begin(), log.end(), "Video streaming started");
    // From the start line on, the log holds exactly these four lines.
    EXPECT_EQ(std::vector<std::string>(started, log.end()), (std::vector<std::string>{"Video streaming started", "Completed loop 1 of 2",
                                                                                      "Completed loop 2 of 2", "Video streaming completed"}));
    auto status = host->ok("get_video_stream_status");
    // Once finished, playing is false and the time is back at 0.0, while the loop counts stay at
    // 2.
    EXPECT_TRUE(status.starts_with(R"({"is_playing":false,"current_time":0.0,)")) << status;
    EXPECT_NE(status.find(R"("loop_count":2,"current_loop":2,"buffer_health":0.0,"actual_fps":0.0,)"), std::string::npos) << status;
}

} // namespace
} // namespace reeltwine
