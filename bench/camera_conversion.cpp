// One frame-sender tick's work: a 640x360 JPEG (ffmpeg's mjpeg, quality 5) decoded,
// scaled to 1920x1080 and put in BGR order, beside TurboJPEG's decode alone and OpenCV's
// INTER_LINEAR resize of the same picture on one thread (a speed reference only: it does
// not round like our scaler; built in only where OpenCV was found). Prints medians; asserts nothing.
#include "virtual_camera/bilinear_scale.h"
#include "virtual_camera/jpeg_conversion.h"
#include "virtual_camera/picture_decoding.h"
#include "virtual_camera/reference_scale.h"

#if REELTWINE_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace reeltwine;
using testing::reference_scale;
using Clock = std::chrono::steady_clock;

// Scaling the 640x360 test frame to this size is exactly threefold in each direction.
constexpr std::uint32_t camera_width = 1920;
constexpr std::uint32_t camera_height = 1080;

// Times each call of work on the wall clock and returns the upper middle time. runs must be at
// least 1. With 60 runs this is index 30; with 3 runs it is the second fastest.
template <class Work>
double median_ms(int runs, Work work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::vector<std::uint8_t> ffmpeg_frame(std::filesystem::path const& folder)
{
    // The path is wrapped in single quotes for the shell that std::system runs.
    auto path = folder / "frame.jpg";
    auto command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360 -frames:v 1 -c:v mjpeg -q:v 5 -f mjpeg '" +
                   path.string() + "'";
    // This needs ffmpeg on the PATH. A failure ends the whole process with status 1.
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the test frame\n");
        std::exit(1);
    }
    std::ifstream file(path, std::ios::binary);
    // Reads the file to its end. If the file could not be opened, the result is empty.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// OpenCV's INTER_LINEAR resize to the camera's size on one thread; nothing without OpenCV.
std::optional<double> opencv_resize_ms([[maybe_unused]] DecodedPicture& decoded, [[maybe_unused]] int runs)
{
#if REELTWINE_BENCH_OPENCV
    // This sets OpenCV's thread count for the rest of the process, not only for this resize.
    cv::setNumThreads(1);
    // The Mat wraps the decoded pixels without copying them, which is why decoded is taken by
    // non-const reference. Rows come first, and CV_8UC3 matches the three bytes of each BGR pixel.
    cv::Mat source(int(decoded.height), int(decoded.width), CV_8UC3, decoded.pixels.data());
    cv::Mat resized;
    return median_ms(runs, [&] {
        cv::resize(source, resized, cv::Size(int(camera_width), int(camera_height)), 0, 0, cv::INTER_LINEAR);
    });
#else
    return std::nullopt;
#endif
}

} // namespace

int main()
{
    auto folder = std::filesystem::temp_directory_path() / "reeltwine-bench-camera";
    std::filesystem::create_directories(folder);
    auto jpeg = ffmpeg_frame(folder);
    // The folder is removed as soon as the JPEG bytes are in memory, so nothing is left in the
    // temp directory.
    std::filesystem::remove_all(folder);

    // Decoded once outside the timing; its pixels are the source for the separate scale timings
    // and for the reference comparison.
    auto decoded = decode_picture(jpeg, ChannelOrder::bgr);
    if (decoded.is_error()) {
        std::fprintf(stderr, "decode failed: %s\n", decoded.error().message.c_str());
        return 1;
    }
    std::printf("frame: %u x %u JPEG, %zu bytes -> %u x %u BGR\n", decoded->width, decoded->height, jpeg.size(),
                camera_width, camera_height);

    int const runs = 60;
    // The frame sender keeps its picture buffer from one frame to the next.
    std::vector<std::uint8_t> picture;
    // picture keeps its storage between runs, so only the first run can grow it.
    double tick = median_ms(runs, [&] {
        (void)jpeg_to_camera_frame_into(jpeg, camera_width, camera_height, ChannelOrder::bgr, picture);
    });
    double decode = median_ms(runs, [&] { (void)decode_picture(jpeg, ChannelOrder::bgr); });
    // Widened to std::size_t before multiplying: 1920 × 1080 × 3 is 6,220,800 bytes, allocated
    // before any timing.
    std::vector<std::uint8_t> scaled(std::size_t{camera_width} * camera_height * 3);
    double scale = median_ms(runs, [&] {
        scale_bilinear(decoded->pixels, decoded->width, decoded->height, scaled, camera_width, camera_height);
    });

    auto opencv = opencv_resize_ms(*decoded, runs);

    // Only three runs here; their median is the second fastest time.
    double naive = median_ms(3, [&] {
        (void)reference_scale(decoded->pixels, decoded->width, decoded->height, camera_width, camera_height);
    });
    // scaled holds the output of the last timed scale, and it is compared byte for byte with one
    // more reference scale.
    bool exact = reference_scale(decoded->pixels, decoded->width, decoded->height, camera_width, camera_height) == scaled;

    std::printf("whole tick (decode + scale, BGR):   %6.2f ms median of %d\n", tick, runs);
    std::printf("  TurboJPEG decode alone:           %6.2f ms\n", decode);
    std::printf("  our bit-exact scale alone:        %6.2f ms\n", scale);
    std::printf("  per-pixel reference scale:        %6.2f ms (median of 3)\n", naive);
    if (opencv) {
        std::printf("OpenCV resize INTER_LINEAR, 1 thread: %6.2f ms\n", *opencv);
        // For example, a 5.0 ms tick over 2.0 ms of decode plus 2.0 ms of resize prints 1.25,
        // right at the goal.
        std::printf("tick / (decode + OpenCV resize):    %6.2f (goal <= 1.25)\n", tick / (decode + *opencv));
    } else {
        std::printf("OpenCV resize: not measured (built without OpenCV; bench/run.sh installs it)\n");
    }
    std::printf("scale bit-exact with the reference: %s\n", exact ? "yes" : "NO");
    // The exit status is 1 when the scale differs from the reference, just as it is when the
    // earlier decode fails.
    return exact ? 0 : 1;
}
