#include "runtime/pipe.h"

#include "runtime/timers.h"

#include <windows.h>

#include <algorithm>

namespace reeltwine::runtime {

// Asio's Windows stream handles have no wait for readiness, and an overlapped read that is
// cancelled when the time runs out may already have taken bytes: ask the pipe how much it
// holds instead, with a pause that grows to a few milliseconds.
Task<bool> PipeReader::wait_readable(std::chrono::steady_clock::duration limit)
{
    using namespace std::chrono_literals;
    auto const deadline = std::chrono::steady_clock::now() + limit;
    std::chrono::steady_clock::duration pause = 1ms;
    for (;;) {
        DWORD available = 0;
        // A failure (the writer gone among them) counts as readable: the read that follows
        // reports the end or the error.
        if (!::PeekNamedPipe(m_stream.native_handle(), nullptr, 0, nullptr, &available, nullptr) || available > 0)
            co_return true;
        auto const now = std::chrono::steady_clock::now();
        if (now >= deadline)
            co_return false;
        co_await sleep_for(std::min(pause, deadline - now));
        pause = std::min<std::chrono::steady_clock::duration>(pause * 2, 8ms);
    }
}

} // namespace reeltwine::runtime
