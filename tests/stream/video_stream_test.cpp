#include "stream_fixture.h"
#include "video_processor/playback.h"
#include "video_processor/video_stream.h"

namespace reeltwine {
namespace {

using namespace testing;

// Stops at the first null answer, which also comes while the run holds the queue's lock, so tests
// call it only once the run has completed.
std::vector<TakenFrame> take_all_batches()
{
    std::vector<TakenFrame> taken;
    while (auto batch = take_batch())
        taken.push_back(std::move(*batch));
    return taken;
}

// A single take may meet the queue's lock held by the run and get null: take until one comes.
TakenFrame take_a_batch()
{
    std::optional<TakenFrame> taken;
    // The assignment inside the lambda keeps the batch that ended the wait.
    EXPECT_TRUE(eventually([&] { return (taken = take_batch()).has_value(); })) << "no batch came";
    return taken.value_or(TakenFrame{});
}

// A resource folder whose bundled ffmpeg is the stand-in, going the given ways call by call.
AppHandle stand_in_ffmpeg(std::vector<std::string> const& modes)
{
    auto resources = fs::temp_directory_path() / "resources"; // the test's own folder
    auto program = resources / "ffmpeg" / "ffmpeg.exe";
    fs::create_directories(program.parent_path());
    fs::copy_file(REELTWINE_STAND_IN_FFMPEG, program);
    // Binary: a text-mode stream on Windows ends each line with CR LF, and the stand-in
    // would know none of its modes.
    std::ofstream file(program.parent_path() / "stream-modes", std::ios::binary);
    for (auto const& mode : modes)
        file << mode << "\n";
    // The resource folder is all that matters in this handle; settings stay default.
    return AppHandle(std::make_shared<Application const>(Application{.resource_dir = resources, .settings = {}}));
}

// The picture the stand-in writes in its own modes: a real JPEG, unlike any frame of a clip.
std::string make_stand_in_picture(fs::path const& folder)
{
    // Must follow stand_in_ffmpeg, which creates the folder this file goes into.
    return make_test_jpeg(folder / "resources" / "ffmpeg" / "frame.jpg");
}

std::size_t ffmpeg_calls(fs::path const& folder) { return lines_of(read_text(folder / "resources" / "ffmpeg" / "calls.log")).size(); }

std::string text_of(TakenFrame const& frame) { return std::string(frame.data.begin(), frame.data.end()); }

bool is_whole_jpeg(std::vector<std::uint8_t> const& data)
{
    // Checks the JPEG start marker at the front and the end marker at the back; a cut picture
    // fails, and so does one with bytes before it.
    return data.size() > 4 && data[0] == 0xFF && data[1] == 0xD8 && data[data.size() - 2] == 0xFF && data.back() == 0xD9;
}

using VideoStream = StreamTest;

TEST_F(VideoStream, ALoopCountOfThreeRunsThreePassesOfFramesThenStaysFlaggedUntilStopped)
{
    REELTWINE_SKIP_WITHOUT_REAL_FFMPEG();
    // 0.6 s at 10 fps gives 6 frames a pass, so three passes give 18 batches.
    load(make_clip(folder(), "clip.mp4", 0.6, 10), clip_info(10, 160, 90));
    set_loop_count(3);
    EXPECT_EQ(success_json(call("start_video_stream")), "null");
    ASSERT_TRUE(wait_for_line("Video streaming completed"));

    auto log = lines_of(out());
    EXPECT_EQ(log, (std::vector<std::string>{"Video streaming started", "Completed loop 1 of 3", "Completed loop 2 of 3",
                                             "Completed loop 3 of 3", "Video streaming completed"}));
    // After the run ends, the status keeps the last loop, while time and buffer health fall back
    // to zero.
    auto status = read_status();
    EXPECT_FALSE(status.is_playing);
    EXPECT_EQ(status.current_loop, 3u);
    EXPECT_EQ(status.current_time, 0);
    EXPECT_EQ(status.buffer_health, 0);
    EXPECT_TRUE(read_running()) << "a run that ended by itself leaves the flag set";

    auto batches = take_all_batches();
    ASSERT_EQ(batches.size(), 18u);
    for (std::size_t i = 0; i < batches.size(); ++i) {
        auto const& batch = batches[i];
        // Sequence ids and timestamps restart with each pass. Batch 7 is the second of pass two,
        // so it has id 1 at 0.1 s.
        EXPECT_EQ(batch.sequence_id, i % 6) << i;
        EXPECT_EQ(batch.total_frames, 1u);
        EXPECT_EQ(batch.frames_in_batch, 1u);
        EXPECT_DOUBLE_EQ(batch.timestamp, static_cast<double>(i % 6) / 10);
        // The batch reports the description's 160x90, while the encoded picture measured below is
        // 640x360.
        EXPECT_EQ(batch.width, 160u);
        EXPECT_EQ(batch.height, 90u);
        EXPECT_TRUE(is_whole_jpeg(batch.data)) << i;
        EXPECT_EQ(jpeg_size(batch.data), (std::pair{640, 360})) << i;
    }
    auto metrics = success_json(call("get_performance_metrics"));
    // Matched as the tail text of the object, so field order matters; frames_processed must not be
    // zero.
    EXPECT_TRUE(metrics.find(R"("current_quality":80,"buffer_size":0,"memory_usage":0})") != std::string::npos) << metrics;
    EXPECT_EQ(metrics.find(R"("frames_processed":0,)"), std::string::npos) << metrics;

    // Flag still set: a start answers null and starts nothing, until a stop clears it.
    EXPECT_EQ(success_json(call("start_video_stream")), "null");
    // Long enough for a wrongly started run to log its start line or leave a child.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(count_lines(out(), "Video streaming started"), 1u);
    EXPECT_TRUE(children_of_this_process().empty());
    // The stop clears the flag, and the next start then runs all three passes again.
    EXPECT_EQ(success_json(call("stop_video_stream")), "null");
    EXPECT_EQ(success_json(call("start_video_stream")), "null");
    EXPECT_TRUE(read_status().is_playing);
    EXPECT_TRUE(wait_for_line("Video streaming completed", 2));
    EXPECT_EQ(read_status().current_loop, 3u);
}

TEST_F(VideoStream, EachFormatStreamsItsFramesAndWithoutADescriptionThe1080pDefaultsApply)
{
    REELTWINE_SKIP_WITHOUT_REAL_FFMPEG();
    struct Case {
        char const* file;
        std::optional<VideoInfo> info;
        std::uint64_t width, height;
        double fps;
    };
    // The .mkv case has no description, so 1920x1080 at 30 fps apply, though the clip itself is
    // 160x90 at 10 fps.
    Case const cases[]{
        {"clip.mp4", clip_info(25, 320, 180), 320, 180, 25},
        {"clip.webm", clip_info(10, 160, 90), 160, 90, 10},
        {"clip.mkv", std::nullopt, 1920, 1080, 30},
    };
    set_loop_count(1);
    std::size_t runs = 0;
    for (auto const& [file, info, width, height, fps] : cases) {
        // 0.5 s at 10 fps gives 5 frames, one batch each.
        load(make_clip(folder(), file, 0.5, 10), info);
        EXPECT_EQ(success_json(call("start_video_stream")), "null") << file;
        // The log grows across cases, so the n-th case waits for the n-th completed line.
        ASSERT_TRUE(wait_for_line("Video streaming completed", ++runs)) << file;
        auto batches = take_all_batches();
        ASSERT_EQ(batches.size(), 5u) << file;
        for (std::size_t i = 0; i < batches.size(); ++i) {
            EXPECT_EQ(batches[i].width, width) << file;
            EXPECT_EQ(batches[i].height, height) << file;
            // Timestamps follow the fps in use, so the .mkv's third frame is at 2/30 s.
            EXPECT_DOUBLE_EQ(batches[i].timestamp, static_cast<double>(i) / fps) << file;
            EXPECT_TRUE(is_whole_jpeg(batches[i].data)) << file;
        }
        EXPECT_EQ(success_json(call("stop_video_stream")), "null");
    }
}

TEST_F(VideoStream, StartRefusesWithoutAVideoOrWithoutTheBundledFfmpegAndChangesNothing)
{
    // With no video loaded, the start fails before it sets any flag or writes any line.
    EXPECT_EQ(failure_text(call("start_video_stream")), "No video file loaded");
    EXPECT_FALSE(read_running());

    auto resources = folder() / "resources";
    // clip.mp4 is never made; the start fails on the missing bundled program.
    load(folder() / "clip.mp4", clip_info(10, 160, 90),
         AppHandle(std::make_shared<Application const>(Application{.resource_dir = resources, .settings = {}})));
    EXPECT_EQ(failure_text(call("start_video_stream")),
              "Failed to locate ffmpeg: bundled ffmpeg.exe not found at " + (resources / "ffmpeg" / "ffmpeg.exe").string());
    EXPECT_FALSE(read_running());
    EXPECT_FALSE(read_status().is_playing);
    // A refused start writes nothing to standard output.
    EXPECT_EQ(out(), "");
}

TEST_F(VideoStream, LoopCountZeroGoesOnUntilAPauseCutsThePassShort)
{
    REELTWINE_SKIP_WITHOUT_REAL_FFMPEG();
    // 0.4 s at 10 fps gives 4 frames a pass.
    load(make_clip(folder(), "clip.mp4", 0.4, 10), clip_info(10, 160, 90));
    set_loop_count(0);
    EXPECT_EQ(success_json(call("start_video_stream")), "null");
    // A loop count of 0 runs without end; the lines show ∞ as the total.
    ASSERT_TRUE(wait_for_line("Completed loop 2 of ∞"));
    // Frames have reached the queue before the pause is sent.
    ASSERT_TRUE(eventually([] { return take_batch().has_value(); }));
    EXPECT_EQ(success_json(call("pause_video_stream")), "null");
    ASSERT_TRUE(wait_for_line("Video streaming completed"));

    auto log = lines_of(out());
    ASSERT_GE(log.size(), 5u);
    for (std::size_t pass = 1; pass + 1 < log.size(); ++pass)
        EXPECT_EQ(log[pass], "Completed loop " + std::to_string(pass) + " of ∞");
    auto status = read_status();
    EXPECT_FALSE(status.is_playing);
    // Two lines are not passes, so log.size() - 2 is the number of completed lines, and the pass
    // the pause cut short is among them.
    EXPECT_EQ(status.current_loop, log.size() - 2) << "the pass cut short counts";
    // Unlike a run that ends on its own, a pause clears the running flag.
    EXPECT_FALSE(read_running());
}

TEST_F(VideoStream, AFullQueueHoldsTheRunUntilABatchIsTakenAndAStopEndsTheWait)
{
    REELTWINE_SKIP_WITHOUT_REAL_FFMPEG();
    // 2 s at 20 fps gives 40 frames, ten more than the 30 batches the queue reaches.
    load(make_clip(folder(), "long.mp4", 2.0, 20), clip_info(20, 160, 90));
    set_loop_count(1);
    EXPECT_EQ(success_json(call("start_video_stream")), "null");
    ASSERT_TRUE(eventually([] { return queued_batches() == 30; }));
    auto held_at = read_status().current_time;
    // For 400 ms neither the queue nor the stream time moves, because the run waits for room.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(queued_batches(), 30u);
    EXPECT_EQ(read_status().current_time, held_at);

    // Taking the oldest batch makes room for exactly one more, and the run refills the queue to
    // 30.
    EXPECT_EQ(take_a_batch().sequence_id, 0u);
    ASSERT_TRUE(eventually([&] { return read_status().current_time > held_at; }));
    EXPECT_EQ(queued_batches(), 30u);

    // Nobody takes batches any more; the stop still ends the run.
    EXPECT_EQ(success_json(call("stop_video_stream")), "null");
    EXPECT_TRUE(wait_for_line("Video streaming completed"));
    // Batch 0 was taken earlier, so the oldest one left has id 1.
    EXPECT_EQ(take_a_batch().sequence_id, 1u);
}

TEST_F(VideoStream, AFileThatGivesNoPictureEndsTheRunAfterItsFirstPass)
{
    REELTWINE_SKIP_WITHOUT_REAL_FFMPEG();
    auto text = folder() / "notes.mp4";
    // A text file and an audio-only file, from neither of which ffmpeg decodes a picture.
    std::ofstream(text) << "not a video";
    auto audio = folder() / "tone.mp4";
    auto make_audio = "ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=1 -c:a aac '" + audio.string() + "'";
    ASSERT_EQ(std::system(make_audio.c_str()), 0);

    // Loops are endless, yet each run ends after one pass because that pass produced no frame.
    set_loop_count(0);
    std::size_t runs = 0;
    for (auto const& file : {text, audio}) {
        SCOPED_TRACE(file.filename().string());
        auto lines_before = lines_of(out()).size();
        // The line names the video as it was loaded, which for an upload is not its file's name.
        auto info = clip_info(10, 160, 90);
        info.filename = "Holiday " + file.filename().string();
        load(file, info);
        EXPECT_EQ(success_json(call("start_video_stream")), "null");
        ASSERT_TRUE(wait_for_line("Video streaming completed", ++runs));
        auto log = lines_of(out());
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(lines_before), log.end()),
                  (std::vector<std::string>{"Video streaming started", "Completed loop 1 of ∞", "Video streaming completed"}));
        // The error line names the description's filename.
        EXPECT_EQ(count_lines(err(), "No frames decoded from Holiday " + file.filename().string()), 1u);
        auto status = read_status();
        EXPECT_FALSE(status.is_playing);
        EXPECT_EQ(status.current_loop, 1u);
        // No batch came.
        EXPECT_FALSE(take_batch());
        EXPECT_EQ(success_json(call("stop_video_stream")), "null");
    }
    // One error line per file and nothing else on standard error.
    EXPECT_EQ(lines_of(err()).size(), 2u) << err();
}

TEST_F(VideoStream, APassWithoutPicturesAfterOnesWithPicturesLetsTheRunGoOn)
{
    REELTWINE_SKIP_WITHOUT_REAL_FFMPEG();
    // Call one goes to the real ffmpeg; the last line makes calls two and three end at once with
    // nothing.
    auto app = stand_in_ffmpeg({"ffmpeg", "empty"});
    load(make_clip(folder(), "clip.mp4", 0.4, 10), clip_info(10, 160, 90), app);
    set_loop_count(3);
    EXPECT_EQ(success_json(call("start_video_stream")), "null");
    ASSERT_TRUE(wait_for_line("Video streaming completed"));
    EXPECT_EQ(lines_of(out()), (std::vector<std::string>{"Video streaming started", "Completed loop 1 of 3", "Completed loop 2 of 3",
                                                         "Completed loop 3 of 3", "Video streaming completed"}));
    // Unlike a file that never gives a picture, empty passes after ones with pictures log no
    // error, and the run does all three loops.
    EXPECT_EQ(err(), "");
    // Three calls for three passes: none was started beyond the last.
    EXPECT_EQ(lines_of(read_text(folder() / "resources" / "ffmpeg" / "calls.log")).size(), 3u);
    EXPECT_EQ(read_status().current_loop, 3u);
}

// ffmpeg on a clip that holds one picture for a long time, or one that hangs, writes
// nothing for a while: a pause, a stop or a restart still ends the pass at once.
TEST_F(VideoStream, APauseStopOrRestartEndsAPassWhoseFfmpegWritesNothing)
{
    struct Case {
        char const* what;
        std::function<void()> end_the_run;
    };
    Case const cases[]{
        {"pause", [] { EXPECT_EQ(success_json(call("pause_video_stream")), "null"); }},
        {"stop", [] { EXPECT_EQ(success_json(call("stop_video_stream")), "null"); }},
        {"restart",
         [] {
             EXPECT_EQ(success_json(call("pause_video_stream")), "null");
             EXPECT_EQ(success_json(call("start_video_stream")), "null");
         }},
    };
    // Every call is quiet, so only the ending command can end the pass. Because no call reaches
    // the real ffmpeg, this test needs no skip.
    load(folder() / "still.mp4", clip_info(10, 160, 90), stand_in_ffmpeg({"quiet"}));
    set_loop_count(0);
    std::size_t runs = 0;
    for (auto const& [what, end_the_run] : cases) {
        SCOPED_TRACE(what);
        // Counted per case, because the calls log keeps growing across cases.
        auto const calls_before = ffmpeg_calls(folder());
        EXPECT_EQ(success_json(call("start_video_stream")), "null");
        // Ended only once it runs (it has logged its call): under Wine a child ended while
        // it starts leaves its console host behind, holding this program's output open.
        ASSERT_TRUE(eventually([&] { return ffmpeg_calls(folder()) > calls_before; }));
        ASSERT_TRUE(eventually([] { return !children_of_this_process().empty(); }));
        // The run's own children are kept, to check that these very processes go and not merely
        // that a count drops.
        auto of_the_run = children_of_this_process();

        end_the_run();
        auto ended_at = std::chrono::steady_clock::now();
        // True while any of the run's children still exists, matched by pid.
        auto still_there = [&] {
            auto now = children_of_this_process();
            return std::ranges::any_of(of_the_run, [&](ChildInfo const& old) {
                return std::ranges::any_of(now, [&](ChildInfo const& child) { return child.pid == old.pid; });
            });
        };
        // The limit is 200 ms; the margin is for a loaded machine.
        EXPECT_TRUE(eventually([&] { return !still_there(); }, std::chrono::milliseconds(1500)))
            << describe(children_of_this_process());
        // Shown if the end line is late, to tell a slow end from none at all.
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ended_at);
        EXPECT_TRUE(wait_for_line("Video streaming completed", ++runs)) << "after " << took.count() << " ms";

        // After the restart case a new run is going, and this stop ends it before the next case.
        EXPECT_EQ(success_json(call("stop_video_stream")), "null");
        ASSERT_TRUE(eventually([] { return children_of_this_process().empty(); }, std::chrono::seconds(5)));
        // The restart started one more run than this counter knew of, so the counter is reset from
        // the start lines.
        runs = count_lines(out(), "Video streaming started");
        ASSERT_TRUE(wait_for_line("Video streaming completed", runs));
    }
}

TEST_F(VideoStream, APictureThatNeverEndsIsDroppedOnceItOutgrowsTheCap)
{
    auto app = stand_in_ffmpeg({"oversized"});
    // Written after stand_in_ffmpeg has made the folder.
    auto frame = make_stand_in_picture(folder());
    load(folder() / "clip.mp4", clip_info(10, 160, 90), app);
    set_loop_count(1);
    EXPECT_EQ(success_json(call("start_video_stream")), "null");
    ASSERT_TRUE(wait_for_line("Video streaming completed"));
    auto batches = take_all_batches();
    // The 24 MiB picture is dropped whole, which leaves only the picture after it.
    ASSERT_EQ(batches.size(), 1u) << "first batch of " << (batches.empty() ? 0 : batches.front().data.size()) << " bytes";
    EXPECT_EQ(text_of(batches[0]), frame);
}

// ffmpeg's start-up would freeze the picture at every seam: the next pass's ffmpeg is
// started while the pass before plays, yet the passes keep strictly to their order.
TEST_F(VideoStream, TheNextPassStartsWhileThePassBeforePlaysAndNoneStartsBeyondTheLast)
{
    REELTWINE_SKIP_WITHOUT_REAL_FFMPEG();
    auto app = stand_in_ffmpeg({"ffmpeg"});
    // 1.5 s at 10 fps gives 15 frames a pass.
    load(make_clip(folder(), "clip.mp4", 1.5, 10), clip_info(10, 160, 90), app);
    set_loop_count(2);
    EXPECT_EQ(success_json(call("start_video_stream")), "null");
    // Two children exist before pass one completes, so the second pass's ffmpeg started early.
    ASSERT_TRUE(eventually([] { return children_of_this_process().size() == 2; })) << describe(children_of_this_process());
    EXPECT_EQ(count_lines(out(), "Completed loop 1 of 2"), 0u);

    // Sampled every 10 ms until the end line: the peak overall, and the peak during the last pass.
    std::size_t most_children = 0, most_in_last_pass = 0;
    while (count_lines(out(), "Video streaming completed") == 0) {
        bool last_pass = count_lines(out(), "Completed loop 1 of 2") == 1;
        auto children = children_of_this_process().size();
        most_children = std::max(most_children, children);
        if (last_pass)
            most_in_last_pass = std::max(most_in_last_pass, children);
        // With a count of two, the loop number never reaches 3.
        ASSERT_LT(read_status().current_loop, 3u);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(most_children, 2u);
    // Nothing starts early during the last pass, since no pass follows it.
    EXPECT_LE(most_in_last_pass, 1u);
    // Two calls: no third ffmpeg was started.
    EXPECT_EQ(ffmpeg_calls(folder()), 2u);
    EXPECT_EQ(lines_of(out()), (std::vector<std::string>{"Video streaming started", "Completed loop 1 of 2", "Completed loop 2 of 2",
                                                         "Video streaming completed"}));

    // Every frame of both passes, in order: none lost or doubled at the seam.
    auto batches = take_all_batches();
    ASSERT_EQ(batches.size(), 30u);
    for (std::size_t i = 0; i < batches.size(); ++i) {
        EXPECT_EQ(batches[i].sequence_id, i % 15) << i;
        EXPECT_DOUBLE_EQ(batches[i].timestamp, static_cast<double>(i % 15) / 10) << i;
        // The second pass repeats the first one, frame for frame.
        if (i >= 15)
            EXPECT_EQ(batches[i].data, batches[i - 15].data) << i;
    }
}

// The next pass's ffmpeg has started (or already written its picture and ended) when the
// run ends: it is killed and reaped with the running one, and its picture goes nowhere.
TEST_F(VideoStream, APauseOrStopDuringTheEarlyStartOfTheNextPassEndsBothAndNothingOfItIsShown)
{
    REELTWINE_SKIP_WITHOUT_REAL_FFMPEG();
    struct Case {
        char const* what;
        char const* next_pass; // the stand-in's way for the early one
        char const* command;
    };
    // In the pause case the early ffmpeg has written its picture and ended; in the stop case the
    // early one writes nothing.
    Case const cases[]{{"pause, next pass written", "picture", "pause_video_stream"}, {"stop, next pass starting", "quiet", "stop_video_stream"}};
    auto calls_log = folder() / "resources" / "ffmpeg" / "calls.log";
    std::size_t runs = 0;
    for (auto const& [what, next_pass, command] : cases) {
        SCOPED_TRACE(what);
        // The first call is the real ffmpeg for the pass that plays; the second, started early,
        // goes the case's way.
        auto app = stand_in_ffmpeg({"ffmpeg", next_pass});
        auto picture = make_stand_in_picture(folder());
        // A 3 s clip keeps pass one playing while the early one waits.
        load(make_clip(folder(), "clip.mp4", 3, 10), clip_info(10, 160, 90), app);
        set_loop_count(0);
        EXPECT_EQ(success_json(call("start_video_stream")), "null");
        // Both exist now: pass one's ffmpeg and the early one.
        ASSERT_TRUE(eventually([] { return children_of_this_process().size() == 2; })) << describe(children_of_this_process());
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the early one's picture waits in its pipe

        EXPECT_EQ(success_json(call(command)), "null");
        // The limit is 200 ms; the margin is for a loaded machine.
        EXPECT_TRUE(eventually([] { return children_of_this_process().empty(); }, std::chrono::milliseconds(1500)))
            << describe(children_of_this_process());
        ASSERT_TRUE(wait_for_line("Video streaming completed", ++runs));
        // The pass cut short counts as completed, and the log still holds the earlier case's line,
        // so the count equals runs.
        EXPECT_EQ(count_lines(out(), "Completed loop 1 of ∞"), runs);
        // Only the two calls; for the second case, removing the folder started a fresh log.
        EXPECT_EQ(ffmpeg_calls(folder()), 2u);
        auto batches = take_all_batches();
        ASSERT_FALSE(batches.empty());
        for (std::size_t i = 0; i < batches.size(); ++i) {
            // Ids never restart, so no batch of a second pass came.
            EXPECT_EQ(batches[i].sequence_id, i);
            // No batch holds the early one's picture.
            EXPECT_NE(text_of(batches[i]), picture) << i;
        }

        EXPECT_EQ(success_json(call("stop_video_stream")), "null");
        // Removed so the next stand_in_ffmpeg can copy the program again and start a fresh calls
        // log.
        fs::remove_all(folder() / "resources");
    }
}

// A one-frame clip ends its pass before the next pass's ffmpeg is ready; one whose
// ffmpeg dies mid-pass ends it with a cut picture. The run goes on pass after pass.
TEST_F(VideoStream, PassesShorterThanTheStartUpOrCutByADyingFfmpegFollowInOrder)
{
    REELTWINE_SKIP_WITHOUT_REAL_FFMPEG();
    auto app = stand_in_ffmpeg({"ffmpeg"});
    // 0.1 s at 10 fps gives one frame a pass.
    load(make_clip(folder(), "one.mp4", 0.1, 10), clip_info(10, 160, 90), app);
    set_loop_count(4);
    EXPECT_EQ(success_json(call("start_video_stream")), "null");
    ASSERT_TRUE(wait_for_line("Video streaming completed"));
    EXPECT_EQ(lines_of(out()), (std::vector<std::string>{"Video streaming started", "Completed loop 1 of 4", "Completed loop 2 of 4",
                                                         "Completed loop 3 of 4", "Completed loop 4 of 4", "Video streaming completed"}));
    // Four calls for four passes, though each pass ends before an early start could be ready.
    EXPECT_EQ(ffmpeg_calls(folder()), 4u);
    auto one_frame_passes = take_all_batches();
    ASSERT_EQ(one_frame_passes.size(), 4u);
    for (auto const& batch : one_frame_passes) {
        // Each pass's one frame is batch 0 at time 0, and it is the same picture every time.
        EXPECT_EQ(batch.sequence_id, 0u);
        EXPECT_EQ(batch.timestamp, 0);
        EXPECT_EQ(batch.data, one_frame_passes[0].data);
    }
    EXPECT_TRUE(eventually([] { return children_of_this_process().empty(); }));
    EXPECT_EQ(success_json(call("stop_video_stream")), "null");
    fs::remove_all(folder() / "resources");

    // Pass one is real, pass two dies, and pass three is real again.
    app = stand_in_ffmpeg({"ffmpeg", "dies", "ffmpeg"});
    auto picture = make_stand_in_picture(folder());
    load(make_clip(folder(), "clip.mp4", 0.4, 10), clip_info(10, 160, 90), app);
    set_loop_count(3);
    EXPECT_EQ(success_json(call("start_video_stream")), "null");
    // The log already holds the first run's end line, so this run's end is the second.
    ASSERT_TRUE(wait_for_line("Video streaming completed", 2));
    EXPECT_EQ(count_lines(out(), "Completed loop 3 of 3"), 1u);
    // A dying ffmpeg leaves no error line.
    EXPECT_EQ(err(), "");
    auto batches = take_all_batches();
    std::vector<std::uint64_t> sequence_ids;
    for (auto const& batch : batches)
        sequence_ids.push_back(batch.sequence_id);
    // Each real pass of 0.4 s gives ids 0 to 3. The dying pass gives two whole pictures, ids 0 and
    // 1, and its half picture gives none.
    EXPECT_EQ(sequence_ids, (std::vector<std::uint64_t>{0, 1, 2, 3, 0, 1, 0, 1, 2, 3}));
    ASSERT_EQ(batches.size(), 10u);
    EXPECT_EQ(text_of(batches[4]), picture);
    EXPECT_EQ(text_of(batches[5]), picture);
    // Pass three starts over with the clip's first frame.
    EXPECT_EQ(batches[6].data, batches[0].data);
    EXPECT_EQ(read_status().current_loop, 3u);
}

TEST_F(VideoStream, AProgramThatCannotStartEndsTheRunWithOneLine)
{
    REELTWINE_SKIP_WITHOUT_REAL_FFMPEG();
    auto resources = folder() / "resources";
    auto program = resources / "ffmpeg" / "ffmpeg.exe";
    std::filesystem::create_directories(program); // found, since only existence counts, but no program
    load(make_clip(folder(), "clip.mp4", 0.4, 10), clip_info(10, 160, 90),
         AppHandle(std::make_shared<Application const>(Application{.resource_dir = resources, .settings = {}})));
    set_loop_count(3);
    EXPECT_EQ(success_json(call("start_video_stream")), "null");
    ASSERT_TRUE(wait_for_line("Video streaming completed"));
    EXPECT_EQ(lines_of(out()), (std::vector<std::string>{"Video streaming started", "Video streaming completed"}));
    // Starting a directory fails with the system's error, reported once, and the run ends without
    // a pass.
    EXPECT_EQ(lines_of(err()), std::vector<std::string>{"Failed to start ffmpeg (" + program.string() +
                                                        ") for video processing: Permission denied (os error 13)"});
    EXPECT_FALSE(read_status().is_playing);
    // No pass ran, so the loop number stays 0.
    EXPECT_EQ(read_status().current_loop, 0u);
}

TEST_F(VideoStream, ARestartRightAfterAPauseLeavesOnlyTheNewRunGoing)
{
    REELTWINE_SKIP_WITHOUT_REAL_FFMPEG();
    load(make_clip(folder(), "clip.mp4", 0.4, 10), clip_info(10, 160, 90));
    set_loop_count(0);
    EXPECT_EQ(success_json(call("start_video_stream")), "null");
    // Waits until the run is into its second pass.
    ASSERT_TRUE(wait_for_line("Completed loop 1 of ∞"));

    // The page's restart button: the pause and the start follow each other at once.
    run_task([]() -> runtime::Task<void> {
        auto paused = co_await pause_video_stream();
        auto started = co_await start_video_stream();
        EXPECT_TRUE(paused.has_value() && started.has_value());
    }());
    ASSERT_TRUE(wait_for_line("Video streaming completed")) << "the old run must end";
    // One run has at most two: the pass playing and the next one started early.
    for (int sample = 0; sample < 50; ++sample) {
        // Sampled 50 times over about a second; an old run still going next to the new one would
        // push the count above two.
        EXPECT_LE(children_of_this_process().size(), 2u) << describe(children_of_this_process());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(eventually([] { return read_status().buffer_health == 1.0f; })) << "the new run delivers frames";
    EXPECT_TRUE(read_status().is_playing) << "the old run's end must leave the new run's status alone";
    // Only the old run has ended; the new one still runs until the teardown stops it.
    EXPECT_EQ(count_lines(out(), "Video streaming completed"), 1u);
}

} // namespace
} // namespace reeltwine
