#include "runtime/child_process.h"

namespace reeltwine::runtime {

ChildProcess::ChildProcess(int pid, ExitWatch exit_watch) : m_pid(pid), m_exit_watch(std::move(exit_watch)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_exit_watch(std::move(other.m_exit_watch)),
      m_status(std::move(other.m_status)),
      m_stdin(std::exchange(other.m_stdin, std::nullopt)),
      m_stdout(std::exchange(other.m_stdout, std::nullopt)),
      m_stderr(std::exchange(other.m_stderr, std::nullopt))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        kill_unreaped();
        m_pid = std::exchange(other.m_pid, -1);
        m_exit_watch = std::move(other.m_exit_watch);
        m_status = std::move(other.m_status);
        m_stdin = std::exchange(other.m_stdin, std::nullopt);
        m_stdout = std::exchange(other.m_stdout, std::nullopt);
        m_stderr = std::exchange(other.m_stderr, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() { kill_unreaped(); }

} // namespace reeltwine::runtime
