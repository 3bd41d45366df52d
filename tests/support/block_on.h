#pragma once

#include "runtime/scheduler.h"

#include <boost/asio/co_spawn.hpp>

#include <exception>
#include <future>

namespace reeltwine::testing {

// Runs a task on the scheduler and waits for it on the calling (test) thread.
template <class T>
T block_on(runtime::Task<T> task)
{
    std::promise<T> settled;
    auto done = settled.get_future();
    boost::asio::co_spawn(runtime::executor(), std::move(task), [&settled](std::exception_ptr failure, auto... value) {
        if (failure)
            settled.set_exception(failure);
        else
            settled.set_value(std::move(value)...);
    });
    return done.get();
}

} // namespace reeltwine::testing
