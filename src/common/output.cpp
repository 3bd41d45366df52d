#include "common/output.h"

#include "common/whole_write.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace reeltwine {

namespace {

constexpr int standard_output = 1;
constexpr int standard_error = 2;

// A pipe keeps a single write whole only up to PIPE_BUF (4,096 bytes) and a write may
// also be cut short by a signal, so one lock for every line writer of the process keeps
// long lines (ffmpeg argument lists, long error texts) from interleaving.
std::mutex& line_write_mutex()
{
    static auto* mutex = new std::mutex; // never destroyed: lines may be written while the process ends
    return *mutex;
}

} // namespace

void write_line(int descriptor, std::string_view line)
{
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');
    std::lock_guard lock(line_write_mutex());
    write_whole(descriptor, buffer);
}

void print_out(std::string_view line) { write_line(standard_output, line); }
void print_err(std::string_view line) { write_line(standard_error, line); }

void exit_process(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace reeltwine
