/*
 * Fills the buffer from the kernel's random source, retrying after signals and short reads; any
 * other failure aborts the process rather than leaving bytes unfilled.
 */
#include "common/system_random.h"

#include <cerrno>
#include <cstdlib>
#include <sys/random.h>

namespace reeltwine {

void fill_random(std::uint8_t* bytes, std::size_t count)
{
    std::size_t filled = 0;
    while (filled < count) {
        ssize_t got = ::getrandom(bytes + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
}

} // namespace reeltwine
