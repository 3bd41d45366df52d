#include "common/output.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace reeltwine {

void write_line(int descriptor, std::string_view line)
{
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');
    std::string_view rest = buffer;
    while (!rest.empty()) {
        ssize_t written = ::write(descriptor, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

void print_out(std::string_view line) { write_line(STDOUT_FILENO, line); }
void print_err(std::string_view line) { write_line(STDERR_FILENO, line); }

void exit_process(int code)
{
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace reeltwine
