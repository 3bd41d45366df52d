// CPU the driver library spends per delivered 1920x1080 frame with a consumer attached,
// measured where the frame sender meets it: the library loaded from its file and driven
// through scSendFrame at the camera's pace. Counted: the calling thread's CPU inside each
// call (conversion, buffer hand-over) and every other thread of this process (the
// library's PipeWire loop, which queues the frames). A private PipeWire session and
// GStreamer's pipewiresrc stand in for the desktop and the call app.
#include "picture_layout.h"
#include "softcam_pipewire/pipewire_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <string>
#include <sys/resource.h>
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

// The conversion on its own, into a private buffer: back to back, then at the camera's
// pace, where each frame starts with caches that other work has used meanwhile.
void conversion_alone(std::vector<std::vector<std::uint8_t>> const& pictures)
{
    using namespace reeltwine::softcam;
    for (auto [format, name] : {std::pair{PixelFormat::Yuy2, "YUY2"}, std::pair{PixelFormat::I420, "I420"}}) {
        auto layout = picture_layout(format, width, height).release_value();
        std::vector<std::uint8_t> frame(layout.size);
        BgrConverter converter;
        auto convert_runs = [&](int runs, std::chrono::microseconds pause) {
            std::vector<double> times;
            for (int run = 0; run < runs; ++run) {
                std::this_thread::sleep_for(pause);
                auto start = thread_cpu_ms();
                converter.convert(pictures[run % pictures.size()].data(), layout, frame.data());
                times.push_back(thread_cpu_ms() - start);
            }
            return median(times);
        };
        auto const back_to_back = convert_runs(100, {});
        auto const paced = convert_runs(60, std::chrono::microseconds(1'000'000 / frames_per_second));
        std::printf("conversion alone into a private buffer, %s: median %.3f ms back to back, %.3f ms at %d fps\n",
                    name, back_to_back, paced, frames_per_second);
    }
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
};

void delivered_through_the_library(DriverLibrary const& library, int camera_number, char const* format,
                                   std::vector<std::vector<std::uint8_t>> const& pictures, fs::path const& folder)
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

    Window window;
    auto const received_before = consumer.frames_received();
    auto const process_before = process_cpu_ms();
    auto const thread_before = thread_cpu_ms();
    auto const faults_before = page_faults();
    for (; window.sent < measured_sends; ++window.sent) {
        auto const spent = send_at_pace();
        window.calling_thread_ms += spent;
        window.per_call_ms.push_back(spent);
    }
    // The last frames' queueing and the consumer's notes of them.
    std::this_thread::sleep_for(3 * tick);
    window.other_threads_ms = (process_cpu_ms() - process_before) - (thread_cpu_ms() - thread_before);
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
}

} // namespace

int main()
{
    auto const pictures = test_pictures();
    conversion_alone(pictures);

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
    for (char const* format : {"YUY2", "I420"})
        delivered_through_the_library(library, ++camera_number, format, pictures, session->folder());
}
