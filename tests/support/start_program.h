#pragma once

#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace reeltwine::testing {

// The descriptors a started program gets as its standard streams; -1 leaves the test's own.
struct StandardStreams {
    int input = -1;
    int output = -1;
    int error = -1;
};

// Starts `arguments[0]` (a full path) with `streams` and the extra environment variables;
// gives its pid, which the caller waits for. Fork and exec by hand: the test must own the
// child's descriptors exactly, and the run time's process code is what some tests test.
inline pid_t start_program(std::vector<std::string> arguments, StandardStreams streams,
                           std::vector<std::pair<std::string, std::string>> const& environment = {})
{
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    for (auto [from, to] : {std::pair{streams.input, 0}, {streams.output, 1}, {streams.error, 2}}) {
        if (from >= 0)
            ::dup2(from, to);
    }
    for (auto const& [name, value] : environment)
        ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

} // namespace reeltwine::testing
