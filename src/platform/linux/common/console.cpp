/*
 * Linux forms of the console calls. The arguments are taken as given, and reading standard input
 * is retried only when a signal interrupts it.
 */
#include "platform/console.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace reeltwine::console {

std::vector<std::string> arguments(int argc, char** argv)
{
    // std::min skips argv[0], yet gives an empty range when argc is 0.
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

std::size_t read_standard_input(std::span<char> buffer)
{
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got >= 0)
            return static_cast<std::size_t>(got);
        // Any other read error looks like end of input to the caller.
        if (errno != EINTR)
            return 0;
    }
}

} // namespace reeltwine::console
