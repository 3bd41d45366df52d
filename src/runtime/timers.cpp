#include "runtime/timers.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace reeltwine::runtime {

Task<void> sleep_until(std::chrono::steady_clock::time_point deadline)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await timer.async_wait(asio::use_awaitable);
}

Task<void> sleep_for(std::chrono::steady_clock::duration duration)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

// A period of zero or less would divide by zero or never advance the grid: the
// shortest period the clock knows stands in for it.
IntervalTimer::IntervalTimer(Clock::duration period) : m_period(std::max(period, Clock::duration(1)))
{
}

Task<void> IntervalTimer::tick()
{
    if (!m_first) {
        m_first = Clock::now();
        m_due = *m_first + m_period;
        co_return;
    }
    if (Clock::now() < m_due) {
        co_await sleep_until(m_due);
    } else {
        // Late: still suspend, through the back of the pool's queue. A loop whose work
        // outlasts the period would otherwise never give up its thread: not to the task
        // that spawned it (a spawn runs the new task inline up to its first suspension),
        // nor to an abort.
        auto executor = co_await asio::this_coro::executor;
        co_await asio::post(executor, asio::use_awaitable);
    }
    // Only advanced once the tick is taken: an aborted wait leaves the grid as it was.
    m_due = next_due(*m_first, m_period, std::max(m_due, Clock::now()));
}

IntervalTimer::Clock::time_point IntervalTimer::next_due(Clock::time_point first,
                                                          Clock::duration period,
                                                          Clock::time_point now)
{
    auto periods_done = (now - first) / period;
    return first + (periods_done + 1) * period;
}

} // namespace reeltwine::runtime
