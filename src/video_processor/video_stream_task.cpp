#include "video_processor/video_stream_task.h"

#include "common/output.h"
#include "common/text_format.h"
#include "platform/files.h"
#include "runtime/child_process.h"
#include "runtime/timers.h"
#include "video_processor/frame_batch.h"
#include "video_processor/frame_pacer.h"
#include "video_processor/jpeg_frame_cutter.h"
#include "video_processor/video_frame_queue.h"
#include "virtual_camera/frame_entry.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace reeltwine {

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr std::size_t read_size = 32768;
constexpr auto queue_full_back_off = std::chrono::milliseconds(5);
// How long a wait for ffmpeg's output goes without a look at the flag: a pause or stop
// must end a pass whose ffmpeg writes nothing (a still picture held for seconds, or a
// program that hangs).
constexpr auto flag_check_interval = std::chrono::milliseconds(50);

enum class PassEnd { output_ended, cut_short };

struct PassOutcome {
    PassEnd end;
    std::uint64_t frames; // pictures handed on
};

// What one pass keeps between frames.
struct PassState {
    std::uint32_t passes_done = 0;
    std::uint64_t frame_index = 0;
    std::uint64_t batch_number = 0;
    std::uint64_t window_frames = 0;
    Clock::time_point window_start = Clock::now();
};

// One pass's ffmpeg and its output.
struct PassProcess {
    runtime::ChildProcess child;
    runtime::PipeReader output;
};

Result<PassProcess> start_pass_process(VideoStreamRun const& run)
{
    // Standard input is the null device: ffmpeg reads keys from it and would otherwise
    // take bytes meant for this program (or a user's keystrokes).
    auto child = runtime::ChildProcess::spawn(runtime::ChildOptions{
        .program = run.program,
        .arguments = video_stream_arguments(run.video_path),
        .stdin_mode = runtime::Stdio::Null,
        .stdout_mode = runtime::Stdio::Piped,
        .stderr_mode = runtime::Stdio::Null,
    });
    if (child.is_error())
        return child.release_error();
    auto output = child->take_stdout();
    return PassProcess{.child = std::move(*child), .output = std::move(*output)};
}

// Waits for its exit, killing it first when the pass was cut short; its status and any
// failure of the wait are of no interest.
enum class Ending { let_finish, kill };
runtime::Task<void> end_process(PassProcess& process, Ending ending)
{
    if (ending == Ending::kill)
        (void)process.child.kill();
    auto exit = co_await process.child.wait();
    (void)exit;
}

// The next pass's ffmpeg, started while the current pass plays so that its start-up
// (loading its libraries, opening the file, setting up the decoder) is over by the seam.
// It is read only once its turn comes; until then it waits behind its full pipe.
class NextPass {
public:
    void start_early(VideoStreamRun const& run)
    {
        if (!m_early)
            m_early = start_pass_process(run);
    }

    // The one started early, else a new one.
    Result<PassProcess> take(VideoStreamRun const& run)
    {
        if (!m_early)
            return start_pass_process(run);
        return *std::exchange(m_early, std::nullopt);
    }

    // One started early whose pass will not come, to be killed and reaped.
    std::optional<PassProcess> give_up()
    {
        auto early = std::exchange(m_early, std::nullopt);
        if (!early || early->is_error())
            return std::nullopt;
        return std::move(**early);
    }

private:
    std::optional<Result<PassProcess>> m_early;
};

// Appends the batch, waiting while the queue is full. Gives up (the batch is dropped)
// when the run has been stopped meanwhile, or superseded: a newer run owns the queue.
runtime::Task<bool> queue_batch(VideoStreamRun const& run, FrameBatch batch)
{
    std::optional<runtime::MutexGuard<std::deque<FrameBatch>>> queue = co_await video_frame_queue().lock();
    while ((*queue)->size() >= video_frame_queue_capacity) {
        if (!run.should_go_on())
            co_return false;
        queue.reset();
        co_await runtime::sleep_for(queue_full_back_off);
        queue = co_await video_frame_queue().lock();
    }
    if (!run.is_newest())
        co_return false;
    (*queue)->push_back(std::move(batch));
    co_return true;
}

// Waits for the picture's place on the clip's timeline. False when the run was stopped meanwhile.
runtime::Task<bool> wait_for_turn(VideoStreamRun const& run, FramePacer const& pacer)
{
    auto due = pacer.next_due();
    while (due && Clock::now() < *due) {
        if (!run.should_go_on())
            co_return false;
        co_await runtime::sleep_until(std::min<Clock::time_point>(*due, Clock::now() + flag_check_interval));
    }
    co_return true;
}

// Offers one picture to the virtual camera and the page and updates the figures.
// False when the picture could not be queued and the pass must end.
runtime::Task<bool> handle_frame(VideoStreamRun const& run, PassState& pass, FramePacer& pacer, std::vector<std::uint8_t> jpeg)
{
    if (!co_await wait_for_turn(run, pacer))
        co_return false;
    auto cut_time = Clock::now();
    pacer.handed(cut_time);
    double timestamp = static_cast<double>(pass.frame_index) / run.fps;
    auto camera_result = co_await send_camera_frame(jpeg); // its errors are no concern of the stream
    (void)camera_result;

    FrameBatch batch{.frames = {}, .sequence_id = pass.batch_number, .total_frames = 1};
    batch.frames.push_back(VideoFrame{.data = std::move(jpeg), .timestamp = timestamp, .width = run.width, .height = run.height});
    if (!co_await queue_batch(run, std::move(batch)))
        co_return false;
    ++pass.batch_number;
    ++pass.frame_index;
    ++pass.window_frames;

    {
        auto metrics = co_await run.metrics->write();
        if (run.is_newest()) {
            metrics->frames_processed = pass.window_frames;
            metrics->average_encode_time = Seconds(Clock::now() - cut_time).count() * 1000.0;
            metrics->buffer_size = 0; // the batch has just been handed on
            metrics->memory_usage = 0;
        }
    }
    {
        auto now = Clock::now();
        std::optional<double> measured_fps;
        if (auto elapsed = Seconds(now - pass.window_start).count(); elapsed >= 1.0) {
            measured_fps = static_cast<double>(pass.window_frames) / elapsed;
            pass.window_start = now;
            pass.window_frames = 0;
        }
        auto status = co_await run.status->write();
        if (run.is_newest()) {
            status->current_time = timestamp;
            status->current_loop = pass.passes_done;
            status->buffer_health = 1.0f;
            if (measured_fps)
                status->actual_fps = *measured_fps;
        }
    }
    co_return true;
}

// Whether another pass follows this one, so that its ffmpeg may be started early.
enum class Followed { yes, no };

runtime::Task<PassOutcome> stream_pass(VideoStreamRun const& run, PassProcess& process, std::uint32_t passes_done, Followed followed,
                                       FramePacer& pacer, NextPass& next)
{
    PassState pass{.passes_done = passes_done};
    pacer.begin_pass();
    auto& output = process.output;
    auto outcome = [&pass](PassEnd end) { return PassOutcome{.end = end, .frames = pass.frame_index}; };
    JpegFrameCutter cutter;
    std::vector<std::uint8_t> buffer(read_size);
    for (;;) {
        if (!run.should_go_on())
            co_return outcome(PassEnd::cut_short);
        if (!co_await output.wait_readable(flag_check_interval))
            continue;
        auto read = co_await output.read_some(buffer);
        if (read.is_error()) {
            print_err("Failed to read from ffmpeg stdout: " + read.error().message);
            co_return outcome(PassEnd::cut_short);
        }
        if (*read == 0)
            co_return outcome(PassEnd::output_ended);
        cutter.append(std::span(buffer).first(*read));
        while (auto frame = cutter.next_frame()) {
            if (!co_await handle_frame(run, pass, pacer, std::move(*frame)))
                co_return outcome(PassEnd::cut_short);
            // Only once the file has given a picture: one that gives none ends the run.
            if (followed == Followed::yes)
                next.start_early(run);
        }
    }
}

std::string loop_count_text(std::uint32_t loop_count)
{
    return loop_count == 0 ? "∞" : std::to_string(loop_count);
}

} // namespace

std::vector<std::string> video_stream_arguments(std::filesystem::path const& video_path)
{
    return {"-re", "-i", files::argument_from_path(video_path), "-vf", "scale=640:-1", "-c:v", "mjpeg", "-q:v", "5", "-f", "image2pipe", "-"};
}

void video_stream_task(VideoStreamRun run) { runtime::spawn_detached(run_video_stream(std::move(run))); }

// GCC 12 takes the frame's sized delete for a mismatch with Asio's frame allocation in
// this coroutine (GCC PR middle-end/109224, a false positive); drop once it is fixed.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
runtime::Task<void> run_video_stream(VideoStreamRun run)
{
    std::uint32_t loop_count = (co_await run.loop_settings->read())->loop_count;
    std::uint32_t passes = 0;
    bool any_frames = false;
    FramePacer pacer(run.fps);
    NextPass next;
    while (run.should_go_on() && (loop_count == 0 || passes < loop_count)) {
        auto process = next.take(run);
        if (process.is_error()) {
            print_err("Failed to start ffmpeg (" + log_text(run.program) + ") for video processing: " + process.error().message);
            break;
        }
        auto followed = loop_count == 0 || passes + 1 < loop_count ? Followed::yes : Followed::no;
        auto pass = co_await stream_pass(run, *process, passes, followed, pacer, next);
        co_await end_process(*process, pass.end == PassEnd::cut_short ? Ending::kill : Ending::let_finish);
        if (auto unplayed = run.should_go_on() ? std::nullopt : next.give_up())
            co_await end_process(*unplayed, Ending::kill);
        ++passes;
        {
            auto status = co_await run.status->write();
            if (run.is_newest()) {
                status->current_loop = passes;
                if (loop_count != 0 && passes >= loop_count)
                    status->is_playing = false;
            }
        }
        print_out("Completed loop " + std::to_string(passes) + " of " + loop_count_text(loop_count));
        // A file that gives no picture would end every pass at once and restart ffmpeg
        // without end; once a pass has given frames, an empty one is only a bad pass.
        any_frames = any_frames || pass.frames > 0;
        if (!any_frames && run.should_go_on()) {
            print_err("No frames decoded from " + log_text(run.file_name));
            break;
        }
    }
    if (auto unplayed = next.give_up())
        co_await end_process(*unplayed, Ending::kill);
    {
        auto status = co_await run.status->write();
        if (run.is_newest()) {
            status->is_playing = false;
            status->current_time = 0;
            status->buffer_health = 0;
            status->actual_fps = 0;
        }
    }
    print_out("Video streaming completed");
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace reeltwine
