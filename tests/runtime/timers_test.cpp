#include "runtime/timers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace reeltwine::runtime {
namespace {

using namespace std::chrono_literals;
using testing::run_task;
using Clock = std::chrono::steady_clock;

TEST(IntervalTimer, NextDueIsTheFirstGridPointAfterNow)
{
    auto const first = Clock::time_point{} + 1000ms;
    struct Case {
        Clock::duration since_first;
        Clock::duration expected_due;
    };
    Case const cases[] = {
        {0ms, 100ms},     // the first tick itself
        {100ms, 200ms},   // on time
        {130ms, 200ms},   // a little late: the next stays on the grid
        {199ms, 200ms},
        {250ms, 300ms},   // one tick missed: skipped, no burst
        {1010ms, 1100ms}, // many missed
    };
    for (auto const& test : cases) {
        EXPECT_EQ(IntervalTimer::next_due(first, 100ms, first + test.since_first) - first,
                  test.expected_due)
            << "at +" << std::chrono::duration_cast<std::chrono::milliseconds>(test.since_first).count()
            << " ms";
    }
}

Task<void> tick_late_then_on_grid(Clock::time_point& first, Clock::time_point& late_taken,
                                  Clock::time_point& next_taken)
{
    // A long period leaves room for late wake-ups on a loaded machine.
    IntervalTimer timer(400ms);
    co_await timer.tick();
    first = Clock::now();
    co_await sleep_for(1000ms); // ticks due at +400 and +800 are missed
    co_await timer.tick();
    late_taken = Clock::now();
    co_await timer.tick();
    next_taken = Clock::now();
}

TEST(IntervalTimer, LateTickIsTakenOnceAndTheNextLandsOnTheGrid)
{
    Clock::time_point first, late_taken, next_taken;
    run_task(tick_late_then_on_grid(first, late_taken, next_taken));
    // Timers never fire early, so the lower bound is exact; the grid point is +1200.
    EXPECT_GE(next_taken - first, 1200ms) << "a burst would take the missed tick at once";
    // Re-arming from the late tick would wait a whole period; the grid leaves ~200 ms.
    EXPECT_LT(next_taken - late_taken, 400ms);
}

TEST(IntervalTimer, NonPositivePeriodsStillTickAndMoveForward)
{
    for (Clock::duration period : {Clock::duration::zero(), Clock::duration(-5ms)}) {
        auto ticks = [period]() -> Task<Clock::time_point> {
            IntervalTimer timer(period);
            for (int i = 0; i < 5; ++i)
                co_await timer.tick();
            co_return Clock::now();
        };
        auto start = Clock::now();
        EXPECT_GE(run_task(ticks()), start);
    }
}

TEST(IntervalTimer, LateTicksStillSuspendSoTheTaskThatSpawnedTheLoopGoesOn)
{
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto spawner = [stop]() -> Task<void> {
        auto late_loop = [stop]() -> Task<void> {
            IntervalTimer timer(1ms);
            while (!*stop) {
                co_await timer.tick();
                std::this_thread::sleep_for(5ms); // every tick's work outlasts the period
            }
        };
        // From a worker, the new task runs inline up to its first suspension.
        spawn_detached(late_loop);
        co_return;
    };
    auto spawned = std::async(std::launch::async, [&spawner] { run_task(spawner()); });
    bool went_on = spawned.wait_for(20s) == std::future_status::ready;
    *stop = true;
    EXPECT_TRUE(went_on) << "the late loop kept its spawner's thread";
}

TEST(Timers, SleepForWaitsAtLeastTheDuration)
{
    auto start = Clock::now();
    run_task(sleep_for(30ms));
    EXPECT_GE(Clock::now() - start, 30ms);
}

} // namespace
} // namespace reeltwine::runtime
