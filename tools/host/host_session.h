#pragma once

#include "app_base/app_handle.h"
#include "common/result.h"

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace reeltwine::host {

struct HostOptions {
    std::string answers_path; // empty: standard output
    std::filesystem::path resource_dir;
    Settings settings;
};

Result<HostOptions> parse_host_options(int argc, char** argv);

// Where answer lines go: one write per line, so lines of concurrent answers never mix.
class AnswerSink {
public:
    static Result<AnswerSink> open(std::string const& path);
    AnswerSink(AnswerSink&& other) noexcept;
    ~AnswerSink();

    void write_line(std::string_view line);

private:
    AnswerSink(int descriptor, bool owned) : m_descriptor(descriptor), m_owned(owned) {}

    int m_descriptor;
    bool m_owned;
    std::mutex m_mutex;
};

// Counts the calls that are not answered yet, so the host can wait for them at the end.
class InFlightCalls {
public:
    void begin();
    void end();
    void wait_until_idle();

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::size_t m_count = 0;
};

// Turns one input line into a page call and hands it to the dispatcher; a line that is
// not a call gets a refusal line.
void handle_input_line(std::string line, AppHandle const& app, AnswerSink& sink, InFlightCalls& in_flight);

} // namespace reeltwine::host
