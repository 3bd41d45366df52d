#include "common/output.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace reeltwine {

namespace {

// A pipe keeps a single write whole only up to PIPE_BUF (4,096 bytes) and a write may
// also be cut short by a signal, so one lock for every line writer of the process keeps
// long lines (ffmpeg argument lists, long error texts) from interleaving.
std::mutex& line_write_mutex()
{
    static auto* mutex = new std::mutex; // never destroyed: lines may be written while the process ends
    return *mutex;
}

// Writes everything, retrying after signals and waiting out a non-blocking descriptor.
void write_all(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{.fd = descriptor, .events = POLLOUT, .revents = 0};
            if (::poll(&ready, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        return;
    }
}

} // namespace

void write_line(int descriptor, std::string_view line)
{
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');
    std::lock_guard lock(line_write_mutex());
    write_all(descriptor, buffer);
}

void print_out(std::string_view line) { write_line(STDOUT_FILENO, line); }
void print_err(std::string_view line) { write_line(STDERR_FILENO, line); }

void exit_process(int code)
{
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace reeltwine
