/*
 * Writes every byte to a descriptor, blocking or not. It retries after signals, waits in poll
 * while a non-blocking descriptor is full, and stops silently on any other error.
 */
#include "common/whole_write.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace reeltwine {

void write_whole(int descriptor, std::string_view bytes)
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
            // A poll failure other than EINTR falls through to the return.
            if (::poll(&ready, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        return;
    }
}

} // namespace reeltwine
