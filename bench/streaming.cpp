// Figures of the looping stream: a 1080p 30 fps clip played round and round with the page's
// batch polling (at once after a batch, 33 ms after none) and, when the virtual camera is
// built in, the recording driver library in digest mode; beside it, measured in the same
// run, ffmpeg decoding the same clip straight to raw BGR read by a plain reader, the direct
// route a user could take instead. Prints its figures; asserts nothing.
#include "app_base/app_handle.h"
#include "lib/command_table.h"
#include "lib/dispatcher.h"
#include "lib/native_settings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unordered_map>
#include <unistd.h>
#include <vector>

namespace {

using namespace reeltwine;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

double seconds_of(timeval const& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

// CPU seconds (user and system) of this process and of its reaped children.
struct Cpu {
    double own = 0;
    double children = 0;
};

Cpu cpu_now()
{
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return {seconds_of(self.ru_utime) + seconds_of(self.ru_stime), seconds_of(children.ru_utime) + seconds_of(children.ru_stime)};
}

double thread_cpu_now()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

AppHandle bench_app()
{
    return AppHandle(std::make_shared<Application const>(Application{.resource_dir = {}, .settings = default_settings()}));
}

// One call the way the page makes it, answered as JSON text (or the error's JSON string).
Answer call(std::string name, std::string arguments = "{}")
{
    std::promise<Answer> settled;
    auto answer = settled.get_future();
    handle_page_call(PageCall{
        .command = std::move(name),
        .payload = JsonArguments{std::move(arguments)},
        .answer = AnswerChannel([&settled](Answer answer) { settled.set_value(std::move(answer)); }),
        .app = bench_app(),
    });
    return answer.get();
}

bool has_children()
{
    for (auto const& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        int pid = 0;
        if (children >> pid)
            return true;
    }
    return false;
}

struct Delivered {
    std::size_t frames = 0;
    std::size_t distinct = 0;
    double span = 0;            // seconds from the first to the last frame
    double largest_change_gap = 0; // seconds between two consecutive different frames, at most
    double largest_tick_gap = 0;   // seconds between two consecutive deliveries, at most
    std::size_t seams = 0;         // steps back to the clip's start
    double largest_seam_gap = 0;   // seconds from the picture before a seam to the first one after it, at most
};

// Reads the driver library's digest records: a 12-byte header, then per frame the arrival
// time (ns) and the picture's hash, 8 bytes each.
std::optional<Delivered> read_digests(fs::path const& folder)
{
    std::optional<Delivered> delivered;
    std::error_code ignored;
    for (auto const& entry : fs::directory_iterator(folder, ignored)) {
        std::ifstream file(entry.path(), std::ios::binary);
        file.seekg(12);
        std::uint64_t record[2];
        std::optional<std::uint64_t> first_time, last_time, last_change_time, last_hash;
        // Each picture's place in the first pass; a step from late in the clip back to its
        // first pictures is a seam. Pictures first seen later (a frame caught while being
        // replaced) are left out of that reckoning.
        std::unordered_map<std::uint64_t, std::size_t> place_in_clip;
        std::optional<std::size_t> last_place;
        Delivered figures;
        while (file.read(reinterpret_cast<char*>(record), sizeof record)) {
            first_time = first_time.value_or(record[0]);
            if (last_time)
                figures.largest_tick_gap = std::max(figures.largest_tick_gap, static_cast<double>(record[0] - *last_time) / 1e9);
            last_time = record[0];
            ++figures.frames;
            figures.span = static_cast<double>(record[0] - *first_time) / 1e9;
            if (record[1] != last_hash) {
                ++figures.distinct;
                if (figures.seams == 0)
                    place_in_clip.try_emplace(record[1], place_in_clip.size());
                auto known = place_in_clip.find(record[1]);
                std::optional<std::size_t> place;
                if (known != place_in_clip.end())
                    place = known->second;
                if (last_change_time) {
                    double gap = static_cast<double>(record[0] - *last_change_time) / 1e9;
                    figures.largest_change_gap = std::max(figures.largest_change_gap, gap);
                    // Going back in the clip is a seam.
                    if (place && last_place && *place < 10 && *last_place >= 10) {
                        ++figures.seams;
                        figures.largest_seam_gap = std::max(figures.largest_seam_gap, gap);
                    }
                }
                last_change_time = record[0];
                last_hash = record[1];
                last_place = place ? place : last_place;
            }
        }
        if (!delivered || figures.frames > delivered->frames)
            delivered = figures;
    }
    return delivered;
}

struct DirectRoute {
    std::size_t frames = 0;
    double cpu = 0; // ffmpeg and the reader
    std::size_t seams = 0;
    double largest_seam_gap = 0; // seconds from a pass's last picture to the next pass's first, at most
};

DirectRoute run_direct_route(fs::path const& clip, double seconds, std::size_t frames_per_pass)
{
    constexpr std::size_t frame_bytes = 1920 * 1080 * 3;
    DirectRoute route;
    Clock::time_point last_frame_at;
    int output[2];
    if (::pipe(output) != 0)
        return {};
    auto before = cpu_now();
    double reader_before = thread_cpu_now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(output[1], 1);
        ::close(output[0]);
        ::close(output[1]);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 2);
        ::execlp("ffmpeg", "ffmpeg", "-stream_loop", "-1", "-re", "-i", clip.c_str(), "-f", "rawvideo", "-pix_fmt", "bgr24", "-",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    std::vector<char> buffer(1 << 20);
    std::size_t bytes = 0;
    auto deadline = Clock::now() + Seconds(seconds);
    while (Clock::now() < deadline) {
        ssize_t size = ::read(output[0], buffer.data(), buffer.size());
        if (size <= 0)
            break;
        auto now = Clock::now();
        std::size_t frames_before = bytes / frame_bytes;
        bytes += static_cast<std::size_t>(size);
        // Each picture completed by this read; one at a pass's start marks a seam.
        for (std::size_t frame = frames_before; frame < bytes / frame_bytes; ++frame) {
            if (frame > 0 && frame % frames_per_pass == 0) {
                ++route.seams;
                route.largest_seam_gap = std::max(route.largest_seam_gap, Seconds(now - last_frame_at).count());
            }
            last_frame_at = now;
        }
    }
    ::kill(pid, SIGKILL);
    ::close(output[0]);
    ::waitpid(pid, nullptr, 0);
    auto after = cpu_now();
    route.frames = bytes / frame_bytes;
    route.cpu = after.children - before.children + thread_cpu_now() - reader_before;
    return route;
}

std::string answer_text(Answer const& answer) { return answer.json.substr(0, 200); }

} // namespace

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 20;
    auto folder = fs::temp_directory_path() / ("reeltwine-bench-streaming-" + std::to_string(::getpid()));
    fs::create_directories(folder / "record");
    // Read by the driver library when the virtual camera creates its camera.
    ::setenv("REELTWINE_SOFTCAM_RECORD", (folder / "record").c_str(), 1);
    ::setenv("REELTWINE_SOFTCAM_RECORD_DIGEST", "1", 1);

    auto clip = folder / "clip.mp4";
    auto make_clip = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 4 -c:v libx264 -preset veryfast "
                     "-pix_fmt yuv420p '" + clip.string() + "'";
    if (std::system(make_clip.c_str()) != 0) {
        std::fprintf(stderr, "could not make the clip\n");
        return 1;
    }

    install_native_settings(default_settings());
    bool camera = false;
    if (find_command("start_virtual_camera")) {
        auto started = call("start_virtual_camera",
                            R"({"config":{"width":1920,"height":1080,"fps":30,"camera_name":"ReelTwine Virtual Camera"}})");
        camera = started.succeeded();
        if (!camera)
            std::printf("virtual camera did not start: %s\n", answer_text(started).c_str());
    } else {
        std::printf("virtual camera: not built in; frames are counted at the page only\n");
    }
    auto loaded = call("load_video_file", R"({"filePath":")" + clip.string() + R"("})");
    if (!loaded.succeeded()) {
        std::fprintf(stderr, "load_video_file failed: %s\n", answer_text(loaded).c_str());
        return 1;
    }
    (void)call("set_video_loop_settings", R"({"loopCount":0,"autoStart":true})");

    // The application's route, the page's polling included.
    auto before = cpu_now();
    auto started_at = Clock::now();
    (void)call("start_video_stream");
    std::size_t batches = 0;
    double page_seam_gap = 0;
    auto last_batch_at = started_at;
    while (Clock::now() - started_at < Seconds(seconds)) {
        auto batch = call("get_video_frame_batch");
        if (batch.json == "null") {
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
            continue;
        }
        auto now = Clock::now();
        if (batches > 0 && batch.json.find(R"("sequence_id":0,)") != std::string::npos)
            page_seam_gap = std::max(page_seam_gap, Seconds(now - last_batch_at).count());
        last_batch_at = now;
        ++batches;
    }
    (void)call("stop_video_stream");
    double playback = Seconds(Clock::now() - started_at).count();
    while (has_children())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (camera)
        (void)call("stop_virtual_camera");
    auto after = cpu_now();
    double own = after.own - before.own;
    double children = after.children - before.children;
    auto delivered = camera ? read_digests(folder / "record") : std::nullopt;

    std::size_t frames = delivered ? delivered->distinct : batches;
    std::printf("application route, %.1f s of playback of a 4 s 1080p 30 fps clip:\n", playback);
    std::printf("  page: %zu batches (%.1f/s), largest gap at a loop seam %.0f ms\n", batches, batches / playback, page_seam_gap * 1000);
    if (delivered) {
        std::printf("  driver: %zu frames delivered (%.1f/s), %zu different (%.1f/s), largest gap between two different frames %.0f ms, "
                    "between two deliveries %.0f ms\n",
                    delivered->frames, delivered->frames / delivered->span, delivered->distinct, delivered->distinct / delivered->span,
                    delivered->largest_change_gap * 1000, delivered->largest_tick_gap * 1000);
        std::printf("  driver: largest gap between two different frames at a loop seam %.0f ms over %zu seams (goal at most 67)\n",
                    delivered->largest_seam_gap * 1000, delivered->seams);
    } else if (camera) {
        std::printf("  driver: no digest records found\n");
    }
    std::printf("  CPU: own %.2f s (%.2f ms per frame), ffmpeg children %.2f s, whole tree %.2f s per s of playback\n", own,
                own * 1000 / frames, children, (own + children) / playback);

    auto direct = run_direct_route(clip, seconds, 120); // the clip's 4 s at 30 fps
    std::printf("direct route (ffmpeg -stream_loop -1 -re ... -f rawvideo -pix_fmt bgr24 -, plain reader), %.0f s:\n", seconds);
    std::printf("  %zu frames (%.1f/s), CPU %.2f s (%.2f ms per frame), largest gap at a loop seam %.0f ms over %zu seams\n",
                direct.frames, direct.frames / seconds, direct.cpu, direct.cpu * 1000 / direct.frames, direct.largest_seam_gap * 1000,
                direct.seams);

    double tree_per_frame = (own + children) * 1000 / frames;
    double direct_per_frame = direct.cpu * 1000 / direct.frames;
    std::printf("whole tree per frame %.2f ms vs direct %.2f ms: ratio %.2f (goal at most 1.25); own CPU per frame %.2f ms (goal under 3)\n",
                tree_per_frame, direct_per_frame, tree_per_frame / direct_per_frame, own * 1000 / frames);
    fs::remove_all(folder);
    std::fflush(stdout);
    ::_exit(0);
}
