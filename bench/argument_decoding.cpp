// Figures for the two heavy paths of the command bridge: decoding a whole video sent as
// a JSON number array, and writing a JPEG frame back as one. Prints medians; asserts nothing.
#include "app_base/app_handle.h"
#include "lib/answer_encoding.h"
#include "lib/command.h"

#include "process_memory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace reeltwine;
using bench::memory_kib;
using bench::reset_peak_resident;
using Clock = std::chrono::steady_clock;

// 10'485'760 is 10 × 1024 × 1024 bytes, filled with random values, so the JSON array averages
// about 3.6 characters per byte: digits plus a comma.
constexpr std::size_t video_bytes = 10'485'760;
constexpr std::size_t frame_bytes = 30 * 1024;

// Builds the arguments the way the page sends an upload: an object with a filename and fileData,
// where each byte is a decimal number.
std::string upload_arguments(std::vector<std::uint8_t> const& bytes)
{
    std::string text = R"({"filename": "a.mp4", "fileData": [)";
    // At most three digits and a comma per byte, plus a 37-character frame around them, so the
    // string never grows past this reservation.
    text.reserve(bytes.size() * 4 + 64);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // The comma goes before every element except the first, so the array has no trailing
        // comma.
        if (index)
            text += ',';
        text += std::to_string(bytes[index]);
    }
    text += "]}";
    return text;
}

// Sorts its own copy and returns the upper middle element. The vector must not be empty. For 7
// runs this is index 3; for 201 runs it is index 100.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // A fixed seed gives the same bytes on every run. The cast keeps the low 8 bits of each 32-bit
    // draw.
    std::mt19937 random(7);
    std::vector<std::uint8_t> video(video_bytes);
    for (auto& byte : video)
        byte = static_cast<std::uint8_t>(random());
    std::string const text = upload_arguments(video);
    if (argc > 1)
        std::ofstream(argv[1], std::ios::binary) << text; // for the node comparison

    AppHandle app(std::make_shared<Application const>(Application{}));
    std::vector<double> decode_ms;
    long extra_peak_kib = 0;
    for (int run = 0; run < 7; ++run) {
        std::string copy = text; // the call owns its text, as a page call does
        // Resets VmHWM to the current resident size, so VmHWM minus VmRSS-before counts only this
        // run's growth. The copy was already resident when before was read.
        reset_peak_resident();
        long before = memory_kib("VmRSS");
        auto start = Clock::now();
        auto call = make_command_call("stream_upload_and_load_video", JsonArguments{std::move(copy)}, app);
        // The tuple follows the order of the Arg list, so index 1 holds the ByteArray.
        auto decoded = decode_arguments(call.value(), Arg<arguments::Text>{"filename"}, Arg<arguments::ByteArray>{"fileData"});
        auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        extra_peak_kib = std::max(extra_peak_kib, memory_kib("VmHWM") - before);
        // Comparing with the source bytes makes sure a wrong decode fails the run instead of being
        // timed.
        if (!decoded || std::get<1>(decoded.value()) != video) {
            std::fprintf(stderr, "decoding went wrong\n");
            return 1;
        }
        decode_ms.push_back(elapsed);
    }
    // The multiple is extra_peak_kib × 1024 / video_bytes. For example, 20480 KiB of extra peak
    // over 10 MiB prints 2.00 x.
    std::printf("decode %zu-byte array (%.1f MB of JSON): median %.1f ms, extra peak memory %.1f MB (%.2f x the bytes)\n",
                video_bytes, text.size() / 1e6, median(decode_ms), extra_peak_kib / 1024.0,
                extra_peak_kib * 1024.0 / video_bytes);

    std::vector<std::uint8_t> frame(video.begin(), video.begin() + frame_bytes);
    std::vector<double> encode_ms;
    std::size_t written = 0;
    // An odd run count gives a single middle value.
    for (int run = 0; run < 201; ++run) {
        auto start = Clock::now();
        auto answer = encode_answer(Result<std::vector<std::uint8_t>>(frame));
        encode_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // Every run encodes the same frame, so the size of the last answer stands for all of them.
        written = answer.json.size();
    }
    std::printf("write %zu-byte vector as JSON (%zu bytes): median %.4f ms\n", frame_bytes, written, median(encode_ms));
    return 0;
}
