#pragma once

#include "runtime/scheduler.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <memory>

namespace reeltwine::runtime {

namespace detail {

// Shared by the handle and the task's completion. Everything but the flags is used
// only on the strand, which is what makes emitting the cancellation safe.
struct AbortableState {
    explicit AbortableState(asio::strand<asio::any_io_executor> strand) : strand(std::move(strand)) {}

    asio::strand<asio::any_io_executor> strand;
    asio::cancellation_signal signal;
    std::atomic<bool> abort_requested{false};
    std::atomic<bool> finished{false};
};

std::shared_ptr<AbortableState> make_abortable_state();

struct AbortableCompletion {
    std::shared_ptr<AbortableState> state;
    void operator()(std::exception_ptr failure) const;
};

} // namespace detail

// Lets its owner abort a spawned task. Dropping the handle leaves the task running.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::AbortableState> state) : m_state(std::move(state)) {}
    TaskHandle(TaskHandle&&) noexcept = default;
    TaskHandle& operator=(TaskHandle&&) noexcept = default;
    TaskHandle(TaskHandle const&) = delete;
    TaskHandle& operator=(TaskHandle const&) = delete;

    // Never waits: the task ends at its next suspension point, unwinding what it owns.
    // Harmless on a finished task or an empty handle.
    void abort();
    bool is_finished() const;

private:
    std::shared_ptr<detail::AbortableState> m_state;
};

namespace detail {

// Starts `work` (a task, or a function returning one) on a strand of its own with the
// abort signal's slot bound.
template <class Work>
TaskHandle spawn_with_abort(Work work)
{
    auto state = make_abortable_state();
    asio::co_spawn(state->strand, std::move(work),
                   asio::bind_cancellation_slot(state->signal.slot(),
                                                asio::bind_executor(state->strand, AbortableCompletion{state})));
    return TaskHandle(std::move(state));
}

} // namespace detail

// `function` is called with no arguments and returns Task<void>; it and its captures
// live as long as the task.
template <class F>
    requires std::is_invocable_r_v<Task<void>, F&>
TaskHandle spawn_abortable(F function)
{
    return detail::spawn_with_abort(std::move(function));
}

inline TaskHandle spawn_abortable(Task<void> task) { return detail::spawn_with_abort(std::move(task)); }

} // namespace reeltwine::runtime
