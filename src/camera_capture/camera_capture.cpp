/*
 * Runs the one camera capture as an ffmpeg child process and answers the preview and recording
 * commands. Every command takes the shared capture state's async lock. start_capture aborts any
 * reader still running and builds ffmpeg's arguments. It then spawns ffmpeg with piped stdin and
 * stdout and hands stdout to a frame reader task, whose handle stays in the state. A recording
 * ends by sending "q" on ffmpeg's stdin, waiting, and aborting the reader, after which its path is
 * answered.
 */
#include "camera_capture/camera_capture.h"

#include "camera_capture/camera_capture_state.h"
#include "camera_capture/camera_command_line.h"
#include "camera_capture/camera_frame_reader.h"
#include "common/base64.h"
#include "common/output.h"
#include "common/text_format.h"
#include "platform/camera_input.h"
#include "platform/files.h"
#include "runtime/blocking.h"
#include "runtime/child_process.h"
#include "runtime/timers.h"
#include "video_processor/ffmpeg_locator.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace reeltwine {

namespace {

// Time the camera gets to be let go by the killed ffmpeg before a new one opens it.
constexpr auto camera_release_wait = std::chrono::milliseconds(800);
// Time ffmpeg gets to finish a recording after "q".
constexpr auto recording_finish_wait = std::chrono::milliseconds(1500);

void abort_reader(CameraCaptureState& state)
{
    // exchange empties reader_task before the abort, so a later start or stop finds nothing left
    // to abort.
    if (auto reader = std::exchange(state.reader_task, std::nullopt))
        reader->abort();
}

// The part of a start that runs under the state lock, after ffmpeg was located.
runtime::Task<Result<void>> start_capture(CameraCaptureState& state, std::filesystem::path const& program,
                                          std::optional<std::string> const& device_id, CaptureMode mode)
{
    // The old capture is aborted, and the camera given time to be released, while the lock is
    // held, so no other command sees the state half replaced.
    if (auto reader = std::exchange(state.reader_task, std::nullopt)) {
        reader->abort();
        co_await runtime::sleep_for(camera_release_wait);
    }
    std::optional<std::string> recording_path;
    // Only a recording gets a new output path. A preview clears any recording left in the state,
    // so a later stop_camera_recording answers "Not recording".
    if (mode == CaptureMode::recording) {
        recording_path = files::argument_from_path(new_recording_path());
    } else {
        state.recording_path.reset();
        state.is_recording = false;
    }
    auto arguments = camera_ffmpeg_arguments(platform::camera_input_args(device_id), recording_path);
    print_out("Spawning ffmpeg (" + log_text(files::utf8_from_path(program)) + ") with args: " + argument_list_text(arguments));

    auto child = runtime::ChildProcess::spawn(runtime::ChildOptions{
        .program = files::argument_from_path(program),
        .arguments = std::move(arguments),
        .stdin_mode = runtime::Stdio::Piped,
        .stdout_mode = runtime::Stdio::Piped,
        .stderr_mode = runtime::Stdio::Inherit,
    });
    if (child.is_error())
        co_return Error{"Failed to spawn ffmpeg at " + files::utf8_from_path(program) + ": " + child.error().message};
    // The stdin writer is kept so that "q" can be sent later, and stdout is handed to the reader.
    state.ffmpeg_stdin = child->take_stdin();
    auto output = std::move(*child->take_stdout());
    // The recording is entered in the state only once ffmpeg has started.
    if (recording_path) {
        state.recording_path = std::move(recording_path);
        state.is_recording = true;
    }
    // The handle stored here is what a later start or stop uses to abort the reader.
    state.reader_task = runtime::spawn_abortable(camera_frame_reader_task(std::move(*child), std::move(output)));
    co_return Result<void>{};
}

Result<std::vector<std::uint8_t>> read_whole_file(std::string const& path)
{
    return files::read_whole(files::path_from_utf8(path));
}

} // namespace

runtime::Task<Result<void>> spawn_camera_ffmpeg(AppHandle app, std::optional<std::string> device_id, CaptureMode mode)
{
    // ffmpeg is located before the lock is taken, so a failing lookup never waits behind another
    // command.
    auto program = locate_ffmpeg(app);
    if (program.is_error())
        co_return program.release_error();
    auto state = co_await camera_capture_state().lock();
    co_return co_await start_capture(*state, *program, device_id, mode);
}

runtime::Task<Result<void>> start_camera_preview(AppHandle app, std::optional<std::string> device_id)
{
    co_return co_await spawn_camera_ffmpeg(std::move(app), std::move(device_id), CaptureMode::preview);
}

runtime::Task<Result<void>> stop_camera_preview()
{
    auto state = co_await camera_capture_state().lock();
    // recording_path and ffmpeg_stdin are left in the state; only the reader and the recording
    // flag change.
    abort_reader(*state);
    state->is_recording = false;
    co_return Result<void>{};
}

runtime::Task<Result<std::string>> get_camera_preview_frame()
{
    auto state = co_await camera_capture_state().lock();
    // Only the time before the first frame fails. After that, the newest stored frame is copied
    // out, even after a stop.
    if (!state->latest_frame)
        co_return Error{"No frame available"};
    co_return *state->latest_frame;
}

runtime::Task<Result<void>> start_camera_recording(AppHandle app, std::optional<std::string> device_id)
{
    // One hold of the lock for the check and the start: two overlapping starts cannot both pass.
    auto state = co_await camera_capture_state().lock();
    if (state->is_recording)
        co_return Error{"Already recording"};
    auto program = locate_ffmpeg(app);
    if (program.is_error())
        co_return program.release_error();
    co_return co_await start_capture(*state, *program, device_id, CaptureMode::recording);
}

runtime::Task<Result<std::string>> stop_camera_recording()
{
    auto state = co_await camera_capture_state().lock();
    if (!state->is_recording)
        co_return Error{"Not recording"};
    // The writer leaves the state here, so the next capture never reuses it.
    if (auto input = std::exchange(state->ffmpeg_stdin, std::nullopt)) {
        static constexpr std::uint8_t quit[] = {'q'};
        auto written = co_await input->write_some(quit); // a failure changes nothing: the stop goes on
        (void)written;
    } // dropping the pipe closes it
    // The lock stays held through the wait, so other capture commands queue behind the stop.
    co_await runtime::sleep_for(recording_finish_wait);
    abort_reader(*state);
    state->is_recording = false;
    // The path is taken out of the state, so afterwards no recording remains there.
    auto path = std::exchange(state->recording_path, std::nullopt);
    if (!path)
        co_return Error{"No recording path found"};
    co_return std::move(*path);
}

runtime::Task<Result<std::string>> get_recorded_video_base64(std::string path)
{
    // Named first: GCC 12 destroys a capturing lambda temporary twice inside a co_await.
    auto read = [path = std::move(path)] { return read_whole_file(path); };
    // run_blocking performs the read, and CO_TRY returns a read failure as the command's error.
    auto bytes = co_await runtime::run_blocking(std::move(read));
    auto data = CO_TRY(std::move(bytes));
    co_return base64_encode(data);
}

} // namespace reeltwine
