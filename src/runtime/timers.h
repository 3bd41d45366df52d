#pragma once

#include "runtime/scheduler.h"

#include <chrono>
#include <optional>

namespace reeltwine::runtime {

// Both end early with operation_aborted when the task is aborted.
Task<void> sleep_for(std::chrono::steady_clock::duration duration);
Task<void> sleep_until(std::chrono::steady_clock::time_point deadline);

// Ticks on a fixed grid: the first tick completes at once, tick n is due at
// first + n * period. A late tick is taken once, right away, and the ticks missed
// meanwhile are skipped, so the following ones stay on the grid (no burst). A period
// of zero or less is taken as the clock's shortest one. Every tick but the first
// suspends the task, a late one too.
class IntervalTimer {
public:
    using Clock = std::chrono::steady_clock;

    explicit IntervalTimer(Clock::duration period);

    Task<void> tick();

    // The first grid point after `now`, for a grid starting at `first`.
    static Clock::time_point next_due(Clock::time_point first, Clock::duration period,
                                      Clock::time_point now);

private:
    Clock::duration m_period;
    std::optional<Clock::time_point> m_first;
    Clock::time_point m_due;
};

} // namespace reeltwine::runtime
