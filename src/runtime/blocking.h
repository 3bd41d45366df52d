#pragma once

#include "common/result.h"
#include "runtime/scheduler.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>
#include <type_traits>

namespace reeltwine::runtime {

// A pool apart from the scheduler so that blocking calls never starve the tasks.
asio::thread_pool& blocking_pool();

namespace detail {

template <class R>
struct BlockingResult {
    using type = Result<R>;
};
template <class X>
struct BlockingResult<Result<X>> {
    using type = Result<X>;
};

template <class F>
using BlockingResultOf = typename BlockingResult<std::invoke_result_t<F&>>::type;

template <class F>
BlockingResultOf<F> invoke_catching(F& function) noexcept
{
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
            function();
            return {};
        } else {
            return function();
        }
    } catch (...) {
        return Error{"background task failed"};
    }
}

// Hands `function` to `start`, which runs the job it is given on some other thread, and
// resumes the caller on its own executor with the outcome.
template <class Start, class F>
Task<BlockingResultOf<F>> run_handed_off(Start start, F function)
{
    using Outcome = BlockingResultOf<F>;
    std::optional<Outcome> outcome;
    // The frame stays suspended until the handler runs, so the references stay valid.
    auto initiation = [&outcome, &function, &start](auto handler) {
        auto resume_on = asio::get_associated_executor(handler);
        start([&outcome, &function, resume_on, handler = std::move(handler)]() mutable {
            outcome.emplace(invoke_catching(function));
            asio::post(resume_on, std::move(handler));
        });
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(initiation,
                                                                           asio::use_awaitable);
    co_return std::move(*outcome);
}

} // namespace detail

// Runs `function` on the blocking pool and resumes the caller on its own executor.
// A function returning Result<X> gives Result<X>; one that throws gives
// Error{"background task failed"}. An abort of the caller takes effect only once the
// function has returned: the function cannot be interrupted.
template <class F>
Task<detail::BlockingResultOf<F>> run_blocking(F function)
{
    auto on_the_pool = [](auto job) { asio::post(blocking_pool(), std::move(job)); };
    return detail::run_handed_off(on_the_pool, std::move(function));
}

} // namespace reeltwine::runtime
