/*
 * Linux form of run_host_program: opens the input, /dev/null and the errors file (created or
 * emptied, mode 0600), starts the host on them with start_program, closes this process's copies
 * and waits for the host to end.
 */
#include "host/host_runner.h"

#include "support/start_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace reeltwine::testing {

int run_host_program(std::vector<std::string> const& arguments, std::filesystem::path const& input,
                     std::filesystem::path const& errors)
{
    int const input_file = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    int const null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int const error_file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> command{REELTWINE_HOST_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    pid_t pid = start_program(std::move(command), {.input = input_file, .output = null_device, .error = error_file});
    for (int descriptor : {input_file, null_device, error_file})
        ::close(descriptor);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A host that ended by a signal has no exit status, so -1 is given.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace reeltwine::testing
