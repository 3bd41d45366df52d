// CPU the driver library spends per delivered 1920x1080 frame with a consumer attached,
// measured where the frame sender meets it: the library loaded from its file and driven
// through scSendFrame at the camera's pace. Counted: the calling thread's CPU inside each
// call (conversion, buffer hand-over) and every other thread of this process (the
// library's PipeWire loop, which queues the frames). A private PipeWire session and
// GStreamer's pipewiresrc stand in for the desktop and the call app.
#include "picture_layout.h"
#include "softcam_pipewire/pipewire_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fstream>
#include <map>
#include <numeric>
#include <string>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int frames_per_second = 30;
constexpr int measured_sends = 150;

double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double process_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

long page_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// CPU and wake-ups of each thread of this process, from the scheduler's own accounting.
struct ThreadUse {
    std::string name;
    double cpu_ms = 0;
    long wake_ups = 0; // times it went to sleep and was woken
};

std::map<long, ThreadUse> thread_uses()
{
    std::map<long, ThreadUse> uses;
    for (auto const& entry : fs::directory_iterator("/proc/self/task")) {
        ThreadUse use;
        std::ifstream(entry.path() / "comm") >> use.name;
        long long runtime_ns = 0;
        std::ifstream(entry.path() / "schedstat") >> runtime_ns;
        use.cpu_ms = static_cast<double>(runtime_ns) / 1e6;
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                use.wake_ups = std::stol(line.substr(line.find(':') + 1));
        }
        uses.emplace(std::stol(entry.path().filename()), use);
    }
    return uses;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Two different pictures sent in turn, so no frame finds the last one's bytes in cache.
std::vector<std::vector<std::uint8_t>> test_pictures()
{
    std::vector<std::vector<std::uint8_t>> pictures;
    for (std::size_t seed : {0u, 1u}) {
        std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
        for (std::size_t i = 0; i < bgr.size(); ++i)
            bgr[i] = static_cast<std::uint8_t>((i * (7 + seed) + i / 5760) & 0xff);
        pictures.push_back(std::move(bgr));
    }
    return pictures;
}

// The conversion on its own into a private buffer, timed on the calling thread.
class PrivateConversion {
public:
    // Converts once uncounted, so the frame's pages and the scratch rows are in place.
    PrivateConversion(reeltwine::softcam::PixelFormat format, std::vector<std::uint8_t> const& picture)
        : m_layout(reeltwine::softcam::picture_layout(format, width, height).release_value()), m_frame(m_layout.size)
    {
        m_converter.convert(picture.data(), m_layout, m_frame.data());
    }

    double convert(std::vector<std::uint8_t> const& picture)
    {
        auto const start = thread_cpu_ms();
        m_converter.convert(picture.data(), m_layout, m_frame.data());
        auto const spent = thread_cpu_ms() - start;
        m_times.push_back(spent);
        return spent;
    }

    double mean_ms() const { return m_times.empty() ? 0 : std::accumulate(m_times.begin(), m_times.end(), 0.0) / m_times.size(); }
    double median_ms() const { return median(m_times); }

private:
    reeltwine::softcam::PictureLayout m_layout;
    std::vector<std::uint8_t> m_frame;
    reeltwine::softcam::BgrConverter m_converter;
    std::vector<double> m_times;
};

// `runs` conversions with `pause` before each.
PrivateConversion convert_alone(reeltwine::softcam::PixelFormat format,
                                std::vector<std::vector<std::uint8_t>> const& pictures, int runs,
                                std::chrono::microseconds pause)
{
    PrivateConversion conversion(format, pictures[0]);
    for (int run = 0; run < runs; ++run) {
        std::this_thread::sleep_for(pause);
        conversion.convert(pictures[run % pictures.size()]);
    }
    return conversion;
}

// The conversion back to back, then at the camera's pace, where each frame starts with caches
// that other work has used meanwhile.
void conversion_alone(std::vector<std::vector<std::uint8_t>> const& pictures)
{
    using reeltwine::softcam::PixelFormat;
    for (auto [format, name] : {std::pair{PixelFormat::Yuy2, "YUY2"}, std::pair{PixelFormat::I420, "I420"}}) {
        auto const back_to_back = convert_alone(format, pictures, 100, {});
        auto const paced = convert_alone(format, pictures, 60, std::chrono::microseconds(1'000'000 / frames_per_second));
        std::printf("conversion alone into a private buffer, %s: median %.3f ms back to back, %.3f ms at %d fps\n",
                    name, back_to_back.median_ms(), paced.median_ms(), frames_per_second);
    }
}

// What one wake-up of a sleeping thread costs on this machine: a thread blocked on an eventfd,
// woken at the camera's pace. Its CPU per wake-up, and the waker's per write, are the floor
// under every hand-over between threads (the library's loop wakes for each frame and for the
// end of each graph cycle).
void wake_up_cost()
{
    int const event = ::eventfd(0, EFD_CLOEXEC);
    constexpr int wake_ups = 150;
    std::atomic<long> sleeper_tid{0};
    std::thread sleeper([&] {
        sleeper_tid = ::gettid();
        std::uint64_t value = 0;
        // One read more than the measured wake-ups: the last write, after the measurement, ends it.
        for (int woken = 0; woken <= wake_ups; ++woken)
            (void)::read(event, &value, sizeof value);
    });
    while (sleeper_tid == 0)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(10ms);
    auto const sleeper_before = thread_uses().at(sleeper_tid);
    double writes_ms = 0;
    for (int wake = 0; wake < wake_ups; ++wake) {
        std::this_thread::sleep_for(std::chrono::microseconds(1'000'000 / frames_per_second));
        std::uint64_t const one = 1;
        auto const start = thread_cpu_ms();
        (void)::write(event, &one, sizeof one);
        writes_ms += thread_cpu_ms() - start;
    }
    std::this_thread::sleep_for(10ms);
    auto const sleeper_after = thread_uses().at(sleeper_tid);
    std::uint64_t const last = 1;
    (void)::write(event, &last, sizeof last);
    sleeper.join();
    ::close(event);
    std::printf("one wake-up of a sleeping thread through an eventfd at %d fps: %.3f ms in the woken thread, %.3f ms "
                "in the writer\n",
                frames_per_second, (sleeper_after.cpu_ms - sleeper_before.cpu_ms) / wake_ups, writes_ms / wake_ups);
}

struct DriverLibrary {
    using Create = void* (*)(int, int, float);
    using Send = void (*)(void*, void const*);
    using Delete = void (*)(void*);

    void* handle = nullptr;
    Create create = nullptr;
    Send send = nullptr;
    Delete destroy = nullptr;

    bool load(char const* path)
    {
        handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        create = reinterpret_cast<Create>(::dlsym(handle, "scCreateCamera"));
        send = reinterpret_cast<Send>(::dlsym(handle, "scSendFrame"));
        destroy = reinterpret_cast<Delete>(::dlsym(handle, "scDeleteCamera"));
        return create && send && destroy;
    }
};

// A call app's side: pipewiresrc into a sink that notes every buffer it gets.
class CountingConsumer {
public:
    CountingConsumer(fs::path const& folder, std::string const& node, char const* format)
        : m_log(folder / (node + "-" + format + ".log")),
          m_program(reeltwine::testing::Program::start(
              {"gst-launch-1.0", "-v", "pipewiresrc", "target-object=" + node, "!",
               std::string("video/x-raw,format=") + format, "!", "fakesink", "silent=false"},
              m_log, m_log))
    {
    }

    int frames_received() const
    {
        auto const log = reeltwine::testing::file_text(m_log);
        int count = 0;
        for (auto at = log.find("last-message = chain"); at != std::string::npos;
             at = log.find("last-message = chain", at + 1))
            ++count;
        return count;
    }

private:
    fs::path m_log;
    reeltwine::testing::Program m_program;
};

struct Window {
    int sent = 0;
    int received = 0;
    double calling_thread_ms = 0; // inside scSendFrame
    double other_threads_ms = 0;
    long page_faults = 0;
    std::vector<double> per_call_ms;
    std::map<long, ThreadUse> threads_before;
    std::map<long, ThreadUse> threads_after;
};

void delivered_through_the_library(DriverLibrary const& library, int camera_number, char const* format,
                                   reeltwine::softcam::PixelFormat pixel_format, std::vector<std::vector<std::uint8_t>> const& pictures, fs::path const& folder)
{
    void* camera = library.create(width, height, frames_per_second);
    if (!camera) {
        std::printf("%s: the library made no camera\n", format);
        return;
    }
    CountingConsumer consumer(folder, "reeltwine-camera-" + std::to_string(camera_number), format);
    auto const tick = std::chrono::microseconds(1'000'000 / frames_per_second);
    auto next = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    auto send_at_pace = [&] {
        std::this_thread::sleep_until(next);
        next += tick;
        auto const start = thread_cpu_ms();
        library.send(camera, pictures[sent++ % pictures.size()].data());
        return thread_cpu_ms() - start;
    };

    // Until the consumer streams steadily.
    auto const deadline = std::chrono::steady_clock::now() + 30s;
    while (consumer.frames_received() < 10 && std::chrono::steady_clock::now() < deadline)
        send_at_pace();
    if (consumer.frames_received() < 10) {
        std::printf("%s: the consumer never streamed\n", format);
        library.destroy(camera);
        return;
    }

    // The reference in the same window: between two sends, the same conversion into a private
    // buffer, so both meet the same machine load and caches that other work used meanwhile.
    PrivateConversion reference(pixel_format, pictures[0]);

    Window window;
    auto const received_before = consumer.frames_received();
    auto const process_before = process_cpu_ms();
    auto const thread_before = thread_cpu_ms();
    auto const faults_before = page_faults();
    window.threads_before = thread_uses();
    for (; window.sent < measured_sends; ++window.sent) {
        auto const spent = send_at_pace();
        window.calling_thread_ms += spent;
        window.per_call_ms.push_back(spent);
        std::this_thread::sleep_until(next - tick / 2);
        reference.convert(pictures[window.sent % pictures.size()]);
    }
    // The last frames' queueing and the consumer's notes of them.
    std::this_thread::sleep_for(3 * tick);
    window.other_threads_ms = (process_cpu_ms() - process_before) - (thread_cpu_ms() - thread_before);
    window.threads_after = thread_uses();
    window.received = consumer.frames_received() - received_before;
    window.page_faults = page_faults() - faults_before;
    library.destroy(camera);

    auto const per_frame = [&](double ms) { return window.received ? ms / window.received : 0.0; };
    std::printf("%s through scSendFrame at %d fps: %d sent, %d received by the consumer; library CPU per received "
                "frame %.3f ms (calling thread %.3f, PipeWire loop and other threads %.3f); median call %.3f ms "
                "(goal: under 1 ms); %ld page faults\n",
                format, frames_per_second, window.sent, window.received,
                per_frame(window.calling_thread_ms + window.other_threads_ms), per_frame(window.calling_thread_ms),
                per_frame(window.other_threads_ms), median(window.per_call_ms), window.page_faults);
    auto const library_per_frame = per_frame(window.calling_thread_ms + window.other_threads_ms);
    std::printf("  %.2f x the conversion alone into a private buffer between the same sends (%.3f ms per frame, "
                "median %.3f; goal: at most 1.2 x)\n",
                reference.mean_ms() > 0 ? library_per_frame / reference.mean_ms() : 0.0, reference.mean_ms(),
                reference.median_ms());
    // Where the other threads' share goes: the library's threads, named by PipeWire.
    for (auto const& [thread, after] : window.threads_after) {
        auto const before = window.threads_before.find(thread);
        if (before == window.threads_before.end() || thread == ::gettid())
            continue;
        auto const cpu_ms = after.cpu_ms - before->second.cpu_ms;
        auto const wake_ups = after.wake_ups - before->second.wake_ups;
        if (cpu_ms > 0 || wake_ups > 0)
            std::printf("  thread %s: %.3f ms and %.2f wake-ups per received frame\n", after.name.c_str(),
                        per_frame(cpu_ms), window.received ? static_cast<double>(wake_ups) / window.received : 0.0);
    }
}

} // namespace

int main()
{
    auto const pictures = test_pictures();
    conversion_alone(pictures);
    wake_up_cost();

    ::unsetenv("REELTWINE_SOFTCAM_RECORD"); // the devices, not a record file
    DriverLibrary library;
    if (!library.load(REELTWINE_SOFTCAM_LIBRARY)) {
        std::printf("cannot load the driver library: %s\n", ::dlerror());
        return 1;
    }
    std::optional<reeltwine::testing::PipewireSession> session;
    try {
        session.emplace(reeltwine::testing::make_test_folder());
    } catch (std::exception const& failure) {
        std::printf("no private PipeWire session: %s\n", failure.what());
        return 1;
    }
    // The library numbers the process's cameras from 1, one fresh camera per format.
    int camera_number = 0;
    using reeltwine::softcam::PixelFormat;
    for (auto [format, pixel_format] : {std::pair{"YUY2", PixelFormat::Yuy2}, std::pair{"I420", PixelFormat::I420}})
        delivered_through_the_library(library, ++camera_number, format, pixel_format, pictures, session->folder());
}
