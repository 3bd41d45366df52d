#pragma once

#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace reeltwine::testing {

// Our own view of a child's life, independent of whoever owns it.
class ProcessWatch {
public:
    explicit ProcessWatch(int pid) : m_pid(pid), m_pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~ProcessWatch()
    {
        if (m_pidfd >= 0)
            ::close(m_pidfd);
    }
    ProcessWatch(ProcessWatch const&) = delete;
    ProcessWatch& operator=(ProcessWatch const&) = delete;

    bool is_watching() const { return m_pidfd >= 0; }

    // The limit only guards against a hang.
    bool exited_within(int milliseconds) const
    {
        pollfd watched{m_pidfd, POLLIN, 0};
        return ::poll(&watched, 1, milliseconds) == 1;
    }

    // No zombie left: the pid no longer names any process.
    bool is_reaped() const { return ::kill(m_pid, 0) != 0 && errno == ESRCH; }

private:
    int m_pid;
    int m_pidfd;
};

} // namespace reeltwine::testing
