/*
 * Holds the parts of ChildProcess shared by every system: taking over a started child with its
 * pipe ends, the moves and the drop. take_ownership builds the object before wrapping any pipe
 * end, so a failure part-way still kills and reaps the child. A moved-from object is left with pid
 * -1 and no streams.
 */
#include "runtime/child_process.h"

#include "runtime/pipe_errors.h"

namespace reeltwine::runtime {

ChildProcess::ChildProcess(int pid, ExitWatch exit_watch) : m_pid(pid), m_exit_watch(std::move(exit_watch)) {}

Result<ChildProcess> ChildProcess::take_ownership(int pid, ExitWatch exit_watch, PipeEnd stdin_pipe,
                                                  PipeEnd stdout_pipe, PipeEnd stderr_pipe)
{
    // From here the child's own destructor ends it on an early return.
    ChildProcess child(pid, std::move(exit_watch));
    // Wrapping a pipe end can throw boost::system::system_error, which becomes an Error here.
    try {
        if (stdin_pipe.is_open())
            child.m_stdin.emplace(std::move(stdin_pipe));
        if (stdout_pipe.is_open())
            child.m_stdout.emplace(std::move(stdout_pipe));
        if (stderr_pipe.is_open())
            child.m_stderr.emplace(std::move(stderr_pipe));
    } catch (boost::system::system_error const& failure) {
        return detail::to_error(failure.code());
    }
    return child;
}

// The optionals are exchanged rather than moved, since a moved-from optional would stay engaged.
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
        // Ends the child this object already owns first, or replacing it would leave it running
        // unreaped.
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
