#pragma once

#include "runtime/blocking.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace reeltwine::runtime {

// For calls into outside code that may block for seconds (a driver waiting on a daemon
// that does not answer): each gets a thread of its own, so a stalled call holds up
// neither the scheduler nor the blocking pool, nor another such call.

// Runs `function` on a new thread that ends with it; nobody waits. When no thread can
// be started, the function runs here and now: slower for the caller, but it runs.
template <class F>
void start_on_own_thread(F function)
{
    auto job = std::make_unique<F>(std::move(function));
    try {
        std::thread([owned = job.get()] {
            std::unique_ptr<F> job(owned);
            (*job)();
        }).detach();
        job.release(); // the thread owns it now
    } catch (std::system_error const&) {
        (*job)();
    }
}

// Runs `function` on a new thread of its own and resumes the caller on its executor
// with the outcome, as run_blocking gives it (a throwing function gives
// Error{"background task failed"}). An abort of the caller takes effect only once the
// function has returned.
template <class F>
Task<detail::BlockingResultOf<F>> run_on_own_thread(F function)
{
    using Outcome = detail::BlockingResultOf<F>;
    std::optional<Outcome> outcome;
    // The frame stays suspended until the handler runs, so the references stay valid.
    auto initiation = [&outcome, &function](auto handler) {
        auto resume_on = asio::get_associated_executor(handler);
        start_on_own_thread([&outcome, &function, resume_on, handler = std::move(handler)]() mutable {
            outcome.emplace(detail::invoke_catching(function));
            asio::post(resume_on, std::move(handler));
        });
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(initiation, asio::use_awaitable);
    co_return std::move(*outcome);
}

} // namespace reeltwine::runtime
