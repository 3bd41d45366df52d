#pragma once

#include "runtime/process_types.h"

#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace reeltwine::testing {

// Our own child program (tests/runtime/child), run with `steps`.
inline runtime::ChildOptions test_child(std::vector<std::string> steps)
{
    return {.program = REELTWINE_TEST_CHILD, .arguments = std::move(steps)};
}

// The folder of our child program.
inline std::string test_child_folder()
{
    std::string path = REELTWINE_TEST_CHILD;
    return path.substr(0, path.find_last_of("/\\"));
}

// How a child that ChildProcess::kill ended reports its end: TerminateProcess gives exit
// code 1 on Windows; on Linux it is SIGKILL.
inline runtime::ExitStatus killed_status()
{
#if defined(_WIN32)
    return {.code = 1, .signal = std::nullopt};
#else
    return {.code = std::nullopt, .signal = SIGKILL};
#endif
}

// Sets PATH for the life of the scope.
class ScopedPath {
public:
    explicit ScopedPath(std::string const& value) : m_old(std::getenv("PATH") ? std::getenv("PATH") : "") { set(value); }
    ~ScopedPath() { set(m_old); }
    ScopedPath(ScopedPath const&) = delete;
    ScopedPath& operator=(ScopedPath const&) = delete;

private:
    static void set(std::string const& value)
    {
#if defined(_WIN32)
        ::SetEnvironmentVariableA("PATH", value.c_str());
#else
        ::setenv("PATH", value.c_str(), 1);
#endif
    }
    std::string m_old;
};

#if defined(_WIN32)

// Our own view of a child's life, independent of whoever owns it.
class ProcessWatch {
public:
    explicit ProcessWatch(int pid)
        : m_process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)))
    {
    }
    ~ProcessWatch()
    {
        if (m_process)
            ::CloseHandle(m_process);
    }
    ProcessWatch(ProcessWatch const&) = delete;
    ProcessWatch& operator=(ProcessWatch const&) = delete;

    bool is_watching() const { return m_process != nullptr; }

    // The limit only guards against a hang.
    bool exited_within(int milliseconds) const
    {
        return ::WaitForSingleObject(m_process, static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
    }

    // Windows keeps no zombies: an ended process is all there is to see.
    bool is_reaped() const { return exited_within(0); }

private:
    HANDLE m_process;
};

#else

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

#endif

} // namespace reeltwine::testing
