#pragma once

#include "runtime/blocking.h"

#include <memory>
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
    auto on_a_new_thread = [](auto job) { start_on_own_thread(std::move(job)); };
    return detail::run_handed_off(on_a_new_thread, std::move(function));
}

} // namespace reeltwine::runtime
