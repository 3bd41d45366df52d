#include "runtime/child_process.h"

#include "common/os_error.h"
#include "platform/windows/runtime/process_spawn.h"
#include "runtime/pipe_errors.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace reeltwine::runtime {

Result<ChildProcess> ChildProcess::spawn(ChildOptions const& options)
{
    auto spawned = detail::spawn_process(options, detail::PipeMode::Overlapped);
    if (spawned.is_error())
        return spawned.release_error();
    // Until the exit watch is Asio's, nothing else would end the child.
    ExitWatch exit_watch(executor());
    boost::system::error_code refused;
    exit_watch.assign(spawned->process.get(), refused);
    if (refused) {
        detail::terminate_and_wait(spawned->process.get());
        return detail::to_error(refused); // `spawned` closes the process handle and the pipes
    }
    spawned->process.release();
    return take_ownership(static_cast<int>(spawned->id), std::move(exit_watch), std::move(spawned->stdin_pipe),
                          std::move(spawned->stdout_pipe), std::move(spawned->stderr_pipe));
}

// No job object ends children with us: a child still running when this program exits
// goes on, as on Linux.
void ChildProcess::kill_unreaped()
{
    if (m_pid < 0 || m_status)
        return;
    detail::terminate_and_wait(m_exit_watch.native_handle());
    m_status = ExitStatus{};
}

Task<Result<ExitStatus>> ChildProcess::wait()
{
    if (m_pid < 0)
        co_return Error{"no child process to wait for"};
    if (!m_status) {
        // Asio's object handles take no part in per-operation cancellation: an abort of the
        // waiting task cancels the wait itself.
        auto slot = (co_await asio::this_coro::cancellation_state).slot();
        if (slot.is_connected())
            slot.assign([watch = &m_exit_watch](asio::cancellation_type) { watch->cancel(); });
        auto [error] = co_await m_exit_watch.async_wait(asio::as_tuple(asio::use_awaitable));
        if (slot.is_connected())
            slot.clear();
        detail::throw_if_aborted(error);
        if (error)
            co_return detail::to_error(error);
        auto status = detail::exit_status(m_exit_watch.native_handle());
        m_status = CO_TRY(std::move(status));
    }
    co_return *m_status;
}

Result<void> ChildProcess::kill()
{
    if (m_pid < 0 || m_status)
        return {};
    return detail::terminate(m_exit_watch.native_handle());
}

} // namespace reeltwine::runtime
