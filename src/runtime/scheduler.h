#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <exception>
#include <utility>

namespace reeltwine::runtime {

namespace asio = boost::asio;

template <class T = void>
using Task = asio::awaitable<T>;

// The process-wide pool every task runs on, one thread per logical processor.
// Created on first use (which also readies the process for children) and never destroyed.
asio::thread_pool& scheduler();
asio::any_io_executor executor();

namespace detail {
// Reports an exception that escaped a task nobody waits for as one "task failed: ..." line.
void report_task_failure(std::exception_ptr failure);

struct ReportFailure {
    void operator()(std::exception_ptr failure) const
    {
        if (failure)
            report_task_failure(failure);
    }
};
} // namespace detail

// Runs the task on the scheduler; nobody waits for it. Called from a scheduler thread,
// the task's first steps (up to its first suspension) run before this returns.
void spawn_detached(Task<void> task);

// As spawn_detached, but the task starts as a job of its own on the scheduler: none of
// it runs before this returns, so a slow first step never holds up the caller.
void post_detached(Task<void> task);

// `function` is called with no arguments and returns Task<void>; it and its captures
// live as long as the coroutine.
template <class F>
    requires std::is_invocable_r_v<Task<void>, F&>
void post_detached(F function)
{
    asio::post(executor(), [function = std::move(function)]() mutable {
        asio::co_spawn(executor(), std::move(function), detail::ReportFailure{});
    });
}

// `function` is called with no arguments and returns Task<void>; it (and its captures)
// lives as long as the coroutine, which makes a capturing lambda safe here.
template <class F>
    requires std::is_invocable_r_v<Task<void>, F&>
void spawn_detached(F function)
{
    asio::co_spawn(executor(), std::move(function), detail::ReportFailure{});
}

} // namespace reeltwine::runtime
