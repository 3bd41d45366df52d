// One frame-sender tick's conversion as this build does it: a 640x360 JPEG decoded and
// scaled bit-exactly to 1920x1080 BGR into the buffer kept from the tick before. Prints the
// median and the worst of 200 beside the goals (0.3 and 0.75 of the 33 ms tick); built by
// the Linux and the Windows build alike (bench/tick_conversion.sh runs both, the Windows
// one under Wine). Asserts nothing but bit-exactness.
// Usage: bench_tick_conversion FRAME.jpg LABEL
#include "virtual_camera/bilinear_scale.h"
#include "virtual_camera/jpeg_conversion.h"
#include "virtual_camera/picture_decoding.h"
#include "virtual_camera/reference_scale.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace reeltwine;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t camera_width = 1920;
constexpr std::uint32_t camera_height = 1080;
constexpr int runs = 200;
constexpr double tick_ms = 33.0;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FRAME.jpg LABEL\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::vector<std::uint8_t> jpeg((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto decoded = decode_picture(jpeg, ChannelOrder::bgr);
    if (jpeg.empty() || decoded.is_error()) {
        std::fprintf(stderr, "%s: no picture to convert: %s\n", argv[1], decoded.is_error() ? decoded.error().message.c_str() : "empty");
        return 1;
    }

    // The frame sender's buffer exists from its first tick on: that tick is not measured.
    std::vector<std::uint8_t> picture;
    (void)jpeg_to_camera_frame_into(jpeg, camera_width, camera_height, ChannelOrder::bgr, picture);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        auto converted = jpeg_to_camera_frame_into(jpeg, camera_width, camera_height, ChannelOrder::bgr, picture);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (converted.is_error()) {
            std::fprintf(stderr, "conversion failed: %s\n", converted.error().message.c_str());
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    double median = times[times.size() / 2];
    double worst = times.back();
    std::vector<double> decode_times;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        (void)decode_picture(jpeg, ChannelOrder::bgr);
        decode_times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(decode_times.begin(), decode_times.end());
    std::vector<double> scale_times;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        scale_bilinear(decoded->pixels, decoded->width, decoded->height, picture, camera_width, camera_height);
        scale_times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(scale_times.begin(), scale_times.end());
    bool exact = picture == testing::reference_scale(decoded->pixels, decoded->width, decoded->height, camera_width, camera_height);

    double median_goal = 0.3 * tick_ms;
    double worst_goal = 0.75 * tick_ms;
    std::printf("%-8s %ux%u JPEG to %ux%u BGR, %d ticks: median %6.2f ms (goal <= %.2f: %s), worst %6.2f ms (goal <= %.2f: %s), bit-exact: %s\n",
                argv[2], decoded->width, decoded->height, camera_width, camera_height, runs, median, median_goal,
                median <= median_goal ? "met" : "MISSED", worst, worst_goal, worst <= worst_goal ? "met" : "MISSED",
                exact ? "yes" : "NO");
    std::printf("%-8s   decoding alone: median %6.2f ms; scaling alone: median %6.2f ms\n", argv[2],
                decode_times[decode_times.size() / 2], scale_times[scale_times.size() / 2]);
    return exact ? 0 : 1;
}
