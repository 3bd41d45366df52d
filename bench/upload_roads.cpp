// Figures for the two upload roads of the page, driven through the real dispatcher as
// the page drives it: one call at a time, each answer awaited before the next call.
// Whole file: stream_upload_and_load_video of 10,485,760 bytes sent as a JSON number
// array. Chunked: 100 MiB through start_stream_upload, 1 MiB upload_chunk_stream calls
// and load_video_file. Each road twice: the bytes as JSON number arrays (the text form of
// the bridge, the headless host's) and attached beside the JSON text as raw bytes (the
// window's page). Each call's arguments are made before its clock starts; the time is
// that of the calls alone. Prints medians, MB/s of file data and peak memory above what
// the client holds; asserts nothing.
#include "app_base/app_handle.h"
#include "common/json_reader.h"
#include "common/json_writer.h"
#include "lib/dispatcher.h"

#include "process_memory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace reeltwine;
using bench::memory_kib;
using bench::reset_peak_resident;
using Clock = std::chrono::steady_clock;

constexpr std::size_t whole_file_bytes = 10'485'760;
constexpr std::size_t chunk_bytes = 1'048'576;
constexpr std::size_t chunk_count = 100;
constexpr int whole_file_runs = 5;
constexpr int chunked_runs = 3;

// Where the figures go: the original standard output, which the commands' log lines
// no longer share.
std::FILE* figures = stdout;

[[noreturn]] void fail(std::string const& what)
{
    std::fprintf(stderr, "bench_upload_roads: %s\n", what.c_str());
    std::exit(1);
}

enum class BytesAs { NumberArrays, Attached };

char const* road_name(BytesAs form) { return form == BytesAs::Attached ? "bytes attached" : "bytes as numbers"; }

std::vector<std::uint8_t> random_bytes(std::size_t count, std::mt19937& random)
{
    std::vector<std::uint8_t> bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random() & 0xFF);
    return bytes;
}

// The arguments `before` + the bytes + `after`, in the given form.
JsonArguments arguments_with(std::string const& before, std::vector<std::uint8_t> const& bytes, std::string const& after,
                             BytesAs form)
{
    if (form == BytesAs::Attached)
        return JsonArguments{before + "[]" + after, {{before.size(), bytes}}};
    json::Writer writer;
    writer.byte_array(bytes);
    return JsonArguments{before + writer.take() + after};
}

// The client's side of the page bridge.
class Client {
public:
    // Sends one call and waits for its answer; returns the answer's JSON and adds the
    // time from hand-over to answer to `seconds`.
    std::string call(std::string name, std::string arguments, double& seconds)
    {
        return call(std::move(name), JsonArguments{std::move(arguments)}, seconds);
    }

    std::string call(std::string name, JsonArguments arguments, double& seconds)
    {
        auto settled = std::make_shared<std::promise<Answer>>();
        auto answer = settled->get_future();
        auto start = Clock::now();
        handle_page_call(PageCall{
            .command = std::move(name),
            .payload = std::move(arguments),
            .answer = AnswerChannel([settled](Answer answer) { settled->set_value(std::move(answer)); }),
            .app = m_app,
        });
        auto result = answer.get();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (!result.succeeded())
            fail("call failed: " + result.json.substr(0, 300));
        return result.json;
    }

    std::string call(std::string name, std::string arguments)
    {
        double ignored = 0;
        return call(std::move(name), std::move(arguments), ignored);
    }

private:
    AppHandle m_app{std::make_shared<Application const>(Application{})};
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// `peak_kib`: the highest resident size during a run above the size at its start (the
// client's prepared text included); `process_peak_kib`: the process's own highest.
void report(char const* road, std::vector<double> const& seconds, std::size_t file_bytes, long peak_kib, long process_peak_kib)
{
    double middle = median(seconds);
    std::fprintf(figures, "%s: median %.3f s (min %.3f, max %.3f, %zu runs), %.1f MB/s of file data, peak memory %.1f MB above the client's (process peak %.1f MB)\n",
                 road, middle, *std::min_element(seconds.begin(), seconds.end()), *std::max_element(seconds.begin(), seconds.end()),
                 seconds.size(), static_cast<double>(file_bytes) / middle / 1e6, static_cast<double>(peak_kib) * 1024 / 1e6,
                 static_cast<double>(process_peak_kib) * 1024 / 1e6);
}

void whole_file_road(Client& client, std::mt19937& random, BytesAs form)
{
    auto const bytes = random_bytes(whole_file_bytes, random);
    JsonArguments const arguments = arguments_with(R"({"filename":"clip.mp4","fileData":)", bytes, "}", form);
    std::fprintf(figures, "whole file, %s: %zu bytes in %.1f MB of JSON text\n", road_name(form), whole_file_bytes,
                 static_cast<double>(arguments.text.size()) / 1e6);
    std::vector<double> seconds;
    long peak_kib = 0;
    long process_peak_kib = 0;
    for (int run = 0; run < whole_file_runs; ++run) {
        JsonArguments copy = arguments; // the call owns its arguments, as a page call does
        reset_peak_resident();
        long before = memory_kib("VmRSS");
        double elapsed = 0;
        client.call("stream_upload_and_load_video", std::move(copy), elapsed);
        peak_kib = std::max(peak_kib, memory_kib("VmHWM") - before);
        process_peak_kib = std::max(process_peak_kib, memory_kib("VmHWM"));
        seconds.push_back(elapsed);
    }
    report((std::string("stream_upload_and_load_video of 10,485,760 bytes, ") + road_name(form)).c_str(), seconds, whole_file_bytes,
           peak_kib, process_peak_kib);
}

void chunked_road(Client& client, std::mt19937& random, BytesAs form)
{
    auto const chunk = random_bytes(chunk_bytes, random);
    std::fprintf(figures, "chunked, %s: %zu chunks of %zu bytes\n", road_name(form), chunk_count, chunk_bytes);
    std::vector<double> seconds;
    long peak_kib = 0;
    long process_peak_kib = 0;
    for (int run = 0; run < chunked_runs; ++run) {
        reset_peak_resident();
        long before = memory_kib("VmRSS");
        double elapsed = 0;
        auto session = json::Document::parse(client.call("start_stream_upload", R"({"filename":"clip.mp4","fileSize":)" +
                                                                                     std::to_string(chunk_bytes * chunk_count) +
                                                                                     R"(,"chunkSize":)" + std::to_string(chunk_bytes) + "}",
                                                         elapsed));
        std::string upload_id = session->root().member("upload_id")->as_string();
        std::string path = session->root().member("temp_file_path")->as_string();
        for (std::size_t index = 0; index < chunk_count; ++index) {
            // Made before the call's clock starts, like the page's arguments.
            auto arguments = arguments_with(R"({"request":{"upload_id":")" + upload_id + R"(","chunk_index":)" + std::to_string(index) +
                                                R"(,"chunk_data":)",
                                            chunk, index + 1 == chunk_count ? R"(,"is_final_chunk":true}})" : R"(,"is_final_chunk":false}})",
                                            form);
            client.call("upload_chunk_stream", std::move(arguments), elapsed);
        }
        client.call("load_video_file", R"({"filePath":")" + path + R"("})", elapsed);
        peak_kib = std::max(peak_kib, memory_kib("VmHWM") - before);
        process_peak_kib = std::max(process_peak_kib, memory_kib("VmHWM"));
        seconds.push_back(elapsed);
        if (std::filesystem::file_size(path) != chunk_bytes * chunk_count)
            fail("the uploaded file has the wrong size");
        client.call("cleanup_video_upload", R"({"uploadId":")" + upload_id + R"("})");
    }
    report((std::string("chunked upload of 100 MiB in 1 MiB chunks, ") + road_name(form)).c_str(), seconds, chunk_bytes * chunk_count, peak_kib, process_peak_kib);
}

} // namespace

int main()
{
    // Uploads land in a folder of their own, removed at the end.
    char pattern[] = "/tmp/reeltwine-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        fail("mkdtemp");
    ::setenv("TMPDIR", pattern, 1);
    // The commands' log lines would swamp the figures.
    figures = ::fdopen(::dup(STDOUT_FILENO), "w");
    int null_device = ::open("/dev/null", O_WRONLY);
    if (!figures || null_device < 0 || ::dup2(null_device, STDOUT_FILENO) < 0)
        fail("cannot set standard output aside");

    std::mt19937 random(7);
    Client client;
    for (auto form : {BytesAs::NumberArrays, BytesAs::Attached}) {
        whole_file_road(client, random, form);
        chunked_road(client, random, form);
    }
    std::filesystem::remove_all(pattern);
    std::fflush(figures);
    return 0;
}
