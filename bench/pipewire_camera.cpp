// CPU the driver library's PipeWire output spends per delivered 1920x1080 frame with a
// consumer attached: the BGR conversion, the buffer hand-over and the queueing on the
// PipeWire threads. A private PipeWire session and GStreamer's pipewiresrc stand in for
// the desktop and the call app.
#include "picture_layout.h"
#include "pipewire_output.h"
#include "softcam_pipewire/pipewire_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using reeltwine::softcam::FrameOutcome;
using reeltwine::softcam::PipewireOutput;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int measured_sends = 300;

double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double process_cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](timeval t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<std::uint8_t> test_picture()
{
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < bgr.size(); ++i)
        bgr[i] = static_cast<std::uint8_t>((i * 7 + i / 5760) & 0xff);
    return bgr;
}

void conversion_alone(std::vector<std::uint8_t> const& picture)
{
    using namespace reeltwine::softcam;
    for (auto [format, name] : {std::pair{PixelFormat::Yuy2, "YUY2"}, std::pair{PixelFormat::I420, "I420"}}) {
        auto layout = picture_layout(format, width, height).release_value();
        std::vector<std::uint8_t> frame(layout.size);
        BgrConverter converter;
        std::vector<double> times;
        for (int run = 0; run < 100; ++run) {
            auto start = thread_cpu_ms();
            converter.convert(picture.data(), layout, frame.data());
            times.push_back(thread_cpu_ms() - start);
        }
        std::printf("conversion alone, %s: median %.3f ms\n", name, median(times));
    }
}

void delivered_with_consumer(PipewireOutput& output, std::vector<std::uint8_t> const& picture, char const* format,
                             std::filesystem::path const& folder)
{
    reeltwine::testing::GstConsumer consumer(folder, output.node_name(), std::string("video/x-raw,format=") + format,
                                             std::nullopt);
    // Until the consumer streams.
    auto const deadline = std::chrono::steady_clock::now() + 20s;
    int warm = 0;
    while (warm < 20 && std::chrono::steady_clock::now() < deadline) {
        warm += output.send_frame(picture.data()) == FrameOutcome::Queued;
        std::this_thread::sleep_for(10ms);
    }
    if (warm < 20) {
        std::printf("%s: the consumer never streamed\n", format);
        return;
    }
    std::vector<double> sender;
    int delivered = 0;
    auto const process_start = process_cpu_ms();
    for (int send = 0; send < measured_sends; ++send) {
        auto const start = thread_cpu_ms();
        auto const outcome = output.send_frame(picture.data());
        auto const spent = thread_cpu_ms() - start;
        if (outcome == FrameOutcome::Queued) {
            ++delivered;
            sender.push_back(spent);
        }
        std::this_thread::sleep_for(5ms); // the benchmark's own thread is idle meanwhile
    }
    auto const process_spent = process_cpu_ms() - process_start;
    std::printf("%s with a consumer: %d of %d frames delivered; sender median %.3f ms per frame; "
                "whole process %.3f ms CPU per delivered frame (goal: under 1 ms)\n",
                format, delivered, measured_sends, median(sender), delivered ? process_spent / delivered : 0.0);
}

} // namespace

int main()
{
    auto const picture = test_picture();
    conversion_alone(picture);
    std::optional<reeltwine::testing::PipewireSession> session;
    try {
        session.emplace(reeltwine::testing::make_test_folder());
    } catch (std::exception const& failure) {
        std::printf("no private PipeWire session: %s\n", failure.what());
        return 1;
    }
    auto output = PipewireOutput::connect({1, width, height, 30});
    if (!output) {
        std::printf("no camera node: %s\n", output.error().message.c_str());
        return 1;
    }
    for (char const* format : {"YUY2", "I420"})
        delivered_with_consumer(**output, picture, format, session->folder());
}
