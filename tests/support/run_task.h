#pragma once

#include "runtime/scheduler.h"

#include <future>
#include <type_traits>
#include <utility>

namespace reeltwine::testing {

// Runs `task` on the scheduler and blocks the calling (test) thread until it ends;
// rethrows what escaped it.
template <class T>
T run_task(runtime::Task<T> task)
{
    namespace asio = boost::asio;
    std::promise<T> promise;
    auto future = promise.get_future();
    auto body = [&promise, task = std::move(task)]() mutable -> runtime::Task<void> {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            promise.set_value();
        } else {
            T value = co_await std::move(task);
            promise.set_value(std::move(value));
        }
    };
    auto on_failure = [&promise](std::exception_ptr failure) {
        if (failure)
            promise.set_exception(failure);
    };
    asio::co_spawn(runtime::executor(), std::move(body), on_failure);
    return future.get();
}

} // namespace reeltwine::testing
