#pragma once

#include "app_base/app_handle.h"
#include "common/result.h"
#include "platform/files.h"

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reeltwine::host {

// The longest call line read: a whole-file upload of 10 MiB as a JSON number array is
// about 40 MB, and the limit leaves it room; a longer line is refused, not kept.
inline constexpr std::size_t max_line_length = 64 * 1024 * 1024;
// Input waits while this many calls are unanswered, so a flood cannot grow the host.
inline constexpr std::size_t max_calls_in_flight = 1024;

struct HostOptions {
    std::string answers_path; // empty: standard output
    std::string in_flight_peak_path; // empty: not written; else the highest count of unanswered calls, at exit
    std::filesystem::path resource_dir;
    Settings settings;
};

// `arguments` as UTF-8, the program's name left out.
Result<HostOptions> parse_host_options(std::vector<std::string> const& arguments);

// Where answer lines go: one write per line, so lines of concurrent answers never mix.
class AnswerSink {
public:
    static Result<AnswerSink> open(std::string const& path);
    AnswerSink(AnswerSink&& other) noexcept : m_file(std::move(other.m_file)) {}

    void write_line(std::string_view line);

private:
    explicit AnswerSink(std::optional<files::File> file) : m_file(std::move(file)) {}

    std::optional<files::File> m_file; // none: standard output
    std::mutex m_mutex;
};

// Counts the calls that are not answered yet, so the host can hold its input while
// `limit` are, and wait for all of them at the end.
class InFlightCalls {
public:
    explicit InFlightCalls(std::size_t limit) : m_limit(limit) {}

    void begin();
    void end();
    void wait_for_room();
    void wait_until_idle();
    std::size_t peak() const;

private:
    std::size_t const m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_count = 0;
    std::size_t m_peak = 0;
};

// Turns one input line into a page call and hands it to the dispatcher; a line that is
// not a call gets a refusal line.
void handle_input_line(std::string line, AppHandle const& app, AnswerSink& sink, InFlightCalls& in_flight);

// Answers a line longer than `max_line_length` with a refusal line.
void refuse_overlong_line(AnswerSink& sink);

} // namespace reeltwine::host
