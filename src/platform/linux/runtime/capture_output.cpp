/*
 * Runs a child to completion with stdin on /dev/null and both output streams piped, collecting
 * everything it writes. run_and_capture spawns, hands the child to a ReapOnExit guard, drains both
 * pipes until each reaches end of file, and only then waits, so a child blocked on a full pipe is
 * never waited on. Any error return between spawn and wait leaves the guard to kill and reap the
 * child.
 */
#include "common/os_error.h"
#include "platform/linux/runtime/process_spawn.h"
#include "runtime/child_process.h"

#include <cerrno>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace reeltwine::runtime {

namespace {

// Kills the child unless it was reaped, so an error return leaves nothing behind.
class ReapOnExit {
public:
    explicit ReapOnExit(detail::SpawnedProcess& process) : m_process(process) {}
    ~ReapOnExit()
    {
        if (!m_reaped)
            detail::kill_and_reap(m_process.pid, m_process.pidfd.get());
    }
    ReapOnExit(ReapOnExit const&) = delete;
    ReapOnExit& operator=(ReapOnExit const&) = delete;

    // Blocks until the child exits, retrying waitpid when a signal interrupts it; any other
    // failure leaves m_reaped false, so the destructor still kills the child.
    Result<ExitStatus> wait()
    {
        int status = 0;
        while (::waitpid(m_process.pid, &status, 0) < 0) {
            if (errno != EINTR)
                return Error{os_error_text(errno)};
        }
        m_reaped = true;
        return detail::exit_status_from_wait(status);
    }

private:
    detail::SpawnedProcess& m_process;
    bool m_reaped = false;
};

// Reads both pipes as data comes, so a child filling one of them never stalls.
Result<void> drain(UniqueFd& out_pipe, std::string& out, UniqueFd& err_pipe, std::string& err)
{
    char buffer[65536];
    while (out_pipe.is_open() || err_pipe.is_open()) {
        pollfd watched[2] = {{out_pipe.get(), POLLIN, 0}, {err_pipe.get(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Error{os_error_text(errno)};
        }
        std::pair<UniqueFd*, std::string*> streams[2] = {{&out_pipe, &out}, {&err_pipe, &err}};
        for (int index = 0; index < 2; ++index) {
            if (watched[index].revents == 0)
                continue;
            auto [pipe, text] = streams[index];
            // A pipe at end of file is reset and no longer counts as open, which ends the outer
            // loop once both are; a read cut short by EINTR or EAGAIN appends nothing and is tried
            // again after the next poll.
            ssize_t size = ::read(pipe->get(), buffer, sizeof buffer);
            if (size < 0 && errno != EINTR && errno != EAGAIN)
                return Error{os_error_text(errno)};
            if (size == 0)
                pipe->reset();
            if (size > 0)
                text->append(buffer, static_cast<std::size_t>(size));
        }
    }
    return {};
}

} // namespace

Result<CapturedOutput> run_and_capture(ChildOptions options)
{
    options.stdin_mode = Stdio::Null;
    options.stdout_mode = Stdio::Piped;
    options.stderr_mode = Stdio::Piped;
    auto process = TRY(detail::spawn_process(options));
    ReapOnExit child(process);
    CapturedOutput captured;
    TRY(drain(process.stdout_pipe, captured.standard_output, process.stderr_pipe,
              captured.standard_error));
    captured.status = TRY(child.wait());
    return captured;
}

} // namespace reeltwine::runtime
