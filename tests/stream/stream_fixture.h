/*
 * Helpers for the stream tests that reach the video processor directly. take_batch and jpeg_size
 * read what the page would receive. read_status, read_running and queued_batches look into the
 * processor's shared state through run_task, and load and set_loop_count prepare a run. StreamTest
 * sends this process's standard output and error into files in its own test folder, because the
 * run's progress lines are what the tests check. On teardown it stops the run, waits until each
 * started run has ended and no child is left, then resets the processor and the queue so the next
 * test starts from defaults.
 */
#pragma once

#include "common/json_reader.h"
#include "runtime/scheduler.h"
#include "stream_test_support.h"
#include "support/command_calls.h"
#include "support/run_task.h"
#include "video_processor/video_frame_queue.h"
#include "video_processor/video_processor.h"

#include <iostream>
#include <memory>
#include <optional>

namespace reeltwine::testing {

// One frame as the page receives it through get_video_frame_batch.
struct TakenFrame {
    // The first frame's encoded bytes; left empty when the batch holds no frame.
    std::vector<std::uint8_t> data;
    double timestamp = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t sequence_id = 0;
    std::uint64_t total_frames = 0;
    // Counts every frame in the batch, while only the first frame's fields are read below.
    std::size_t frames_in_batch = 0;
};

inline std::optional<TakenFrame> take_batch()
{
    // The answer text "null" means no batch came; any other answer is parsed as an object with
    // frames, sequence_id and total_frames.
    auto answer = success_json(call("get_video_frame_batch"));
    if (answer == "null")
        return std::nullopt;
    auto document = json::Document::parse(answer);
    EXPECT_TRUE(document.has_value()) << answer;
    auto root = document->root();
    auto frames = root.member("frames")->elements();
    // Designated initializers must keep declaration order, so timestamp, width and height are left
    // out here and filled below from the first frame.
    TakenFrame taken{.data = {},
                     .sequence_id = root.member("sequence_id")->as_unsigned(),
                     .total_frames = root.member("total_frames")->as_unsigned(),
                     .frames_in_batch = frames.size()};
    if (!frames.empty()) {
        taken.data = frames[0].member("data")->scan_byte_array().bytes;
        taken.timestamp = frames[0].member("timestamp")->as_float();
        taken.width = frames[0].member("width")->as_unsigned();
        taken.height = frames[0].member("height")->as_unsigned();
    }
    return taken;
}

// Width and height written in a baseline JPEG's frame header.
inline std::pair<int, int> jpeg_size(std::vector<std::uint8_t> const& jpeg)
{
    // Starts past the two-byte start marker and runs only while at + 8 is inside the data, so
    // every read below stays in bounds.
    for (std::size_t at = 2; at + 8 < jpeg.size(); ++at) {
        // After the 0xFF 0xC0 marker come a two-byte length, a precision byte, the height at
        // at+5..6 and the width at at+7..8, big-endian. The pair returned is width first: bytes
        // 0x01 0x68 0x02 0x80 give {640, 360}.
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0)
            return {jpeg[at + 7] << 8 | jpeg[at + 8], jpeg[at + 5] << 8 | jpeg[at + 6]};
    }
    // No baseline frame header was found, as with a progressive JPEG or with data that is not a
    // JPEG.
    return {0, 0};
}

inline VideoStreamStatus read_status()
{
    // run_task waits for the coroutine's result, so the status is read under the processor's lock,
    // as the run sees it.
    return run_task([]() -> runtime::Task<VideoStreamStatus> {
        auto processor = co_await video_processor().lock();
        co_return *co_await processor->status->read();
    }());
}

inline bool read_running()
{
    return run_task([]() -> runtime::Task<bool> {
        auto processor = co_await video_processor().lock();
        co_return processor->running->load();
    }());
}

inline std::size_t queued_batches()
{
    // The number of batches waiting in the frame queue, read under the queue's lock.
    return run_task([]() -> runtime::Task<std::size_t> { co_return (co_await video_frame_queue().lock())->size(); }());
}

// Standard output and error of this process go to files while a test runs (the stream's
// log lines are what it checks); both are shown when the test fails.
class StreamTest : public ::testing::Test {
protected:
    // The capture starts before any call, so the run's first line lands in the file.
    void SetUp() override
    {
        m_out = std::make_unique<CapturedStream>(1, m_folder.path() / "stdout");
        m_err = std::make_unique<CapturedStream>(2, m_folder.path() / "stderr");
    }

    void TearDown() override
    {
        EXPECT_EQ(success_json(call("stop_video_stream")), "null");
        // Each "Video streaming started" line must be matched by a "completed" one; otherwise a
        // run is still going.
        EXPECT_TRUE(eventually([&] {
            return count_lines(out(), "Video streaming completed") == count_lines(out(), "Video streaming started");
        })) << "a run did not end";
        // Every ffmpeg was killed or ended, and reaped: no child, and no zombie, is left.
        EXPECT_TRUE(eventually([] { return children_of_this_process().empty(); }, std::chrono::seconds(10)))
            << describe(children_of_this_process());
        // Resets every field a test may have changed, so that a run that ended on its own and left
        // the running flag set does not hold back the next test's start.
        run_task([]() -> runtime::Task<void> {
            auto processor = co_await video_processor().lock();
            processor->running->store(false);
            processor->app_handle.reset();
            processor->video_info.reset();
            processor->video_path.reset();
            *co_await processor->status->write() = VideoStreamStatus{};
            *co_await processor->loop_settings->write() = LoopSettings{};
            *co_await processor->metrics->write() = PerformanceMetrics{};
            (co_await video_frame_queue().lock())->clear();
        }());
        // The text is read while the captures are still in place. They are then restored, so the
        // dump below reaches the real standard output and not the capture file.
        auto out_text = out();
        auto err_text = err();
        m_out.reset();
        m_err.reset();
        if (HasFailure())
            std::cout << "--- standard output:\n" << out_text << "--- standard error:\n" << err_text << std::flush;
    }

    std::string out() const { return m_out->text(); }
    std::string err() const { return m_err->text(); }
    fs::path const& folder() const { return m_folder.path(); }

    // Sets the path, description and optional application handle that the next start uses.
    static void load(fs::path const& path, std::optional<VideoInfo> info, std::optional<AppHandle> app = std::nullopt)
    {
        run_task([](fs::path path, std::optional<VideoInfo> info, std::optional<AppHandle> app) -> runtime::Task<void> {
            auto processor = co_await video_processor().lock();
            processor->video_path = std::move(path);
            processor->video_info = std::move(info);
            processor->app_handle = std::move(app);
        }(path, std::move(info), std::move(app)));
    }

    // A loop count of 0 means endless, shown as ∞ in the loop lines; autoStart is always sent as
    // true.
    static void set_loop_count(std::uint32_t count)
    {
        EXPECT_EQ(success_json(call("set_video_loop_settings",
                                    R"({"loopCount":)" + std::to_string(count) + R"(,"autoStart":true})")),
                  "null");
    }

    // Only whole lines that equal `line` count. `times` lets a test wait for the n-th run while
    // output accumulates over several runs.
    bool wait_for_line(std::string const& line, std::size_t times = 1, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        return eventually([&] { return count_lines(out(), line) >= times; }, limit);
    }

private:
    // Declared first, so it is built before the captures whose files lie in it and is destroyed
    // after them.
    TestFolder m_folder;
    std::unique_ptr<CapturedStream> m_out;
    std::unique_ptr<CapturedStream> m_err;
};

// Duration is always 1 and format always MP4 whatever the clip is; the tests depend only on width,
// height and fps.
inline VideoInfo clip_info(double fps, std::uint32_t width, std::uint32_t height)
{
    return VideoInfo{.id = "id", .filename = "clip", .duration = 1, .width = width, .height = height, .fps = fps, .format = "MP4"};
}

} // namespace reeltwine::testing
