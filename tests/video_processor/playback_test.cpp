/*
 * Tests the playback commands (pause, stop, status, loop settings, metrics) against the one shared
 * video processor. Small coroutine helpers lock the processor, plant or read its running flag,
 * status, loop settings and metrics, and `run_task` drives each helper to completion from the
 * synchronous test body. A test plants a state first, then sends the command by name through
 * `call`, then reads the records back. The fixture's `TearDown` writes default records back,
 * because later expectations such as a loop count of 10 depend on the defaults.
 */
#include "support/run_task.h"
#include "support/command_calls.h"
#include "video_processor/video_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace reeltwine {
namespace {

using testing::run_task;
using testing::call;
using testing::failure_text;
using testing::success_json;

// Holds the read guard only while the record is copied into the task's result, so the caller can
// inspect the copy after the lock is released.
runtime::Task<VideoStreamStatus> read_status()
{
    auto processor = co_await video_processor().lock();
    auto status = co_await processor->status->read();
    co_return *status;
}

runtime::Task<LoopSettings> read_loop_settings()
{
    auto processor = co_await video_processor().lock();
    auto settings = co_await processor->loop_settings->read();
    co_return *settings;
}

// The running flag is read with `load()` rather than through a read guard, so it sits apart from
// the status record that the other helpers lock.
runtime::Task<bool> read_running()
{
    auto processor = co_await video_processor().lock();
    co_return processor->running->load();
}

// Puts the processor in the state a run in its third pass would leave it.
runtime::Task<void> pretend_a_run_is_playing()
{
    // Sets the running flag before taking the status write guard. Each planted figure (4.5, 2,
    // 1.0, 29.5) is a value the tests below expect to be either kept or reset.
    auto processor = co_await video_processor().lock();
    processor->running->store(true);
    auto status = co_await processor->status->write();
    status->is_playing = true;
    status->current_time = 4.5;
    status->current_loop = 2;
    status->buffer_health = 1.0f;
    status->actual_fps = 29.5;
}

// Each test leaves the shared processor as a fresh one would be.
class Playback : public ::testing::Test {
protected:
    // The reset runs as a task awaited by `run_task`, so all four stores are back at their
    // defaults before the next test locks the processor.
    void TearDown() override
    {
        run_task([]() -> runtime::Task<void> {
            auto processor = co_await video_processor().lock();
            processor->running->store(false);
            *co_await processor->status->write() = VideoStreamStatus{};
            *co_await processor->loop_settings->write() = LoopSettings{};
            *co_await processor->metrics->write() = PerformanceMetrics{};
        }());
    }
};

// Only the running flag and `is_playing` drop. The planted `current_time` of 4.5 and
// `current_loop` of 2 survive, and the answer is the JSON `null`.
TEST_F(Playback, PauseClearsTheFlagAndPlayingButKeepsThePosition)
{
    run_task(pretend_a_run_is_playing());
    EXPECT_EQ(success_json(call("pause_video_stream")), "null");
    auto status = run_task(read_status());
    EXPECT_FALSE(run_task(read_running()));
    EXPECT_FALSE(status.is_playing);
    EXPECT_EQ(status.current_time, 4.5);
    EXPECT_EQ(status.current_loop, 2u);
}

// Stop also zeroes the time and loop, but `buffer_health` stays at 1.0 and `actual_fps` at 29.5,
// exactly as `pretend_a_run_is_playing` left them.
TEST_F(Playback, StopAlsoResetsPositionAndLoopButLeavesTheRestToTheTask)
{
    run_task(pretend_a_run_is_playing());
    EXPECT_EQ(success_json(call("stop_video_stream")), "null");
    auto status = run_task(read_status());
    EXPECT_FALSE(run_task(read_running()));
    EXPECT_FALSE(status.is_playing);
    EXPECT_EQ(status.current_time, 0);
    EXPECT_EQ(status.current_loop, 0u);
    EXPECT_EQ(status.buffer_health, 1.0f);
    EXPECT_EQ(status.actual_fps, 29.5);
}

// The planted fields appear next to untouched defaults (duration 0.0, loop_count 10, target_fps
// 30.0). Floating fields are written with a decimal point, so 1.0 does not become 1.
TEST_F(Playback, StatusAnswersTheSharedRecordInFieldOrder)
{
    run_task(pretend_a_run_is_playing());
    EXPECT_EQ(success_json(call("get_video_stream_status")),
              R"({"is_playing":true,"current_time":4.5,"duration":0.0,"loop_count":10,"current_loop":2,"buffer_health":1.0,)"
              R"("actual_fps":29.5,"target_fps":30.0,"frames_dropped":0,"average_processing_time":0.0})");
}

// Covers the two ends of u32, 0 and 4294967295. The second case puts `autoStart` first and adds an
// unknown key `x`, and neither stops the call. Each call must update both the settings record and
// the status's `loop_count`.
TEST_F(Playback, LoopSettingsReachTheSettingsAndTheStatusAtOnce)
{
    for (auto [arguments, count, auto_start] : {std::tuple{R"({"loopCount":0,"autoStart":false})", 0u, false},
                                                std::tuple{R"({"autoStart":true,"loopCount":4294967295,"x":1})", 4294967295u, true}}) {
        EXPECT_EQ(success_json(call("set_video_loop_settings", arguments)), "null");
        auto settings = run_task(read_loop_settings());
        EXPECT_EQ(settings.loop_count, count);
        EXPECT_EQ(settings.auto_start, auto_start);
        EXPECT_EQ(run_task(read_status()).loop_count, count);
    }
}

TEST_F(Playback, RefusedLoopSettingsChangeNothing)
{
    struct Case {
        char const* arguments;
        char const* message;
    };
    Case const cases[]{
        {R"({"loopCount":3.0,"autoStart":true})",
         "invalid args `loopCount` for command `set_video_loop_settings`: invalid type: floating point `3.0`, expected u32"},
        {R"({"loopCount":-1,"autoStart":true})",
         "invalid args `loopCount` for command `set_video_loop_settings`: invalid value: integer `-1`, expected u32"},
        {R"({"loopCount":4294967296,"autoStart":true})",
         "invalid args `loopCount` for command `set_video_loop_settings`: invalid value: integer `4294967296`, expected u32"},
        {R"({"loopCount":5,"autoStart":"true"})",
         "invalid args `autoStart` for command `set_video_loop_settings`: invalid type: string \"true\", expected a boolean"},
        {R"({"loopCount":5})",
         "invalid args `autoStart` for command `set_video_loop_settings`: command set_video_loop_settings missing required key autoStart"},
        {R"({"loopCount":"5","autoStart":"yes"})",
         "invalid args `loopCount` for command `set_video_loop_settings`: invalid type: string \"5\", expected u32"},
        {R"([5,true])",
         "invalid args `loopCount` for command `set_video_loop_settings`: command set_video_loop_settings missing required key loopCount"},
    };
    for (auto const& [arguments, message] : cases) {
        EXPECT_EQ(failure_text(call("set_video_loop_settings", arguments)), message);
        // A refused call must leave the default of 10 in both the settings and the status.
        EXPECT_EQ(run_task(read_loop_settings()).loop_count, 10u);
        EXPECT_EQ(run_task(read_status()).loop_count, 10u);
    }
}

// Infinity and NaN have no JSON form, so they come out as `null`. The other fields show their
// defaults, such as `current_quality` 80.
TEST_F(Playback, MetricsAnswerInFieldOrderWithNonFiniteFiguresAsNull)
{
    run_task([]() -> runtime::Task<void> {
        auto processor = co_await video_processor().lock();
        auto metrics = co_await processor->metrics->write();
        metrics->frames_processed = 12;
        metrics->average_encode_time = std::numeric_limits<double>::infinity();
        metrics->average_decode_time = std::nan("");
    }());
    EXPECT_EQ(success_json(call("get_performance_metrics")),
              R"({"frames_processed":12,"frames_dropped":0,"average_encode_time":null,"average_decode_time":null,)"
              R"("current_quality":80,"buffer_size":0,"memory_usage":0})");
}

} // namespace
} // namespace reeltwine
