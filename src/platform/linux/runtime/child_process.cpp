#include "runtime/child_process.h"

#include "common/os_error.h"
#include "platform/linux/runtime/process_spawn.h"
#include "runtime/timers.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>

namespace reeltwine::runtime {

Result<ChildProcess> ChildProcess::spawn(ChildOptions const& options)
{
    auto spawned = detail::spawn_process(options);
    if (spawned.is_error())
        return spawned.release_error();
    // Until the exit watch is Asio's, nothing else would kill and reap the child.
    ExitWatch exit_watch(executor());
    boost::system::error_code refused;
    exit_watch.assign(spawned->pidfd.get(), refused);
    if (refused) {
        detail::kill_and_reap(spawned->pid, spawned->pidfd.get());
        return Error{os_error_text(refused.value())}; // `spawned` closes the pidfd and the pipes
    }
    spawned->pidfd.release();
    return take_ownership(spawned->pid, std::move(exit_watch), std::move(spawned->stdin_pipe),
                          std::move(spawned->stdout_pipe), std::move(spawned->stderr_pipe));
}

void ChildProcess::kill_unreaped()
{
    if (m_pid < 0 || m_status)
        return;
    detail::kill_and_reap(m_pid, m_exit_watch.native_handle());
    m_status = ExitStatus{};
}

Task<Result<ExitStatus>> ChildProcess::wait()
{
    // A moved-from child has no pid; waitpid(-1) would reap someone else's child.
    if (m_pid < 0)
        co_return Error{"no child process to wait for"};
    // After the pidfd has reported the exit once it stays readable; should waitpid still
    // see nothing, poll with a growing pause instead of spinning on it.
    std::optional<std::chrono::milliseconds> pause;
    while (!m_status) {
        int status = 0;
        pid_t reaped = ::waitpid(m_pid, &status, WNOHANG);
        if (reaped == m_pid) {
            m_status = detail::exit_status_from_wait(status);
            break;
        }
        if (reaped < 0 && errno != EINTR)
            co_return Error{os_error_text(errno)};
        if (reaped < 0)
            continue;
        if (pause) {
            co_await sleep_for(*pause);
            pause = std::min(*pause * 2, std::chrono::milliseconds(50));
            continue;
        }
        auto [error] = co_await m_exit_watch.async_wait(
            asio::posix::descriptor_base::wait_read, asio::as_tuple(asio::use_awaitable));
        if (error == asio::error::operation_aborted)
            throw boost::system::system_error(error);
        if (error)
            co_return Error{os_error_text(error.value())};
        pause = std::chrono::milliseconds(1);
    }
    co_return *m_status;
}

Result<void> ChildProcess::kill()
{
    if (m_pid < 0 || m_status)
        return {};
    if (::syscall(SYS_pidfd_send_signal, m_exit_watch.native_handle(), SIGKILL, nullptr, 0) != 0)
        return Error{os_error_text(errno)};
    return {};
}

} // namespace reeltwine::runtime
