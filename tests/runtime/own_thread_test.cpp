/*
 * Checks run_on_own_thread. The function must run on a thread that belongs to neither the
 * scheduler nor the blocking pool, and the awaiting coroutine must resume on the scheduler.
 * Results and exceptions come back as a Result, and calls that hang must not hold up scheduler or
 * blocking work.
 */
#include "runtime/blocking.h"
#include "runtime/own_thread.h"
#include "runtime_test_helpers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace reeltwine::runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::Gate;
using testing::run_task;

Task<std::pair<bool, bool>> where_a_call_ran()
{
    auto on_a_pool = [] {
        return scheduler().get_executor().running_in_this_thread() || blocking_pool().get_executor().running_in_this_thread();
    };
    auto function_on_a_pool = co_await run_on_own_thread(on_a_pool);
    // The second value is read after the await, so it shows where the coroutine resumed.
    co_return std::pair{*function_on_a_pool, scheduler().get_executor().running_in_this_thread()};
}

TEST(RunOnOwnThread, RunsOffBothPoolsResumesOnTheSchedulerAndGivesTheOutcome)
{
    auto [function_on_a_pool, resumed_on_scheduler] = run_task(where_a_call_ran());
    EXPECT_FALSE(function_on_a_pool);
    EXPECT_TRUE(resumed_on_scheduler);

    auto value = run_task(run_on_own_thread([] { return std::string("made"); }));
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, "made");
    // A thrown exception comes back as an error with a fixed message; the exception's own text is
    // not kept.
    auto failed = run_task(run_on_own_thread([]() -> Result<int> { throw std::runtime_error("boom"); }));
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message, "background task failed");
}

TEST(RunOnOwnThread, MoreHangingCallsThanAnyPoolHasThreadsHoldUpNothingElse)
{
    Gate gate;
    std::atomic<int> finished{0};
    // This is twice the hardware thread count plus 4, for example 20 on 8 threads, or 4 when the
    // count is unknown and reported as 0.
    auto const hanging = static_cast<int>(std::thread::hardware_concurrency()) * 2 + 4;
    for (int i = 0; i < hanging; ++i) {
        spawn_detached([&gate, &finished]() -> Task<void> {
            auto hang = [&gate] { return gate.wait(60s); };
            co_await run_on_own_thread(hang);
            ++finished;
        });
    }
    // Scheduler work and blocking work still get through while every call hangs.
    std::atomic<bool> got_through{false};
    spawn_detached([&got_through]() -> Task<void> {
        auto blocking_work = [] { return 42; };
        auto value = co_await run_blocking(blocking_work);
        got_through = *value == 42;
    });
    EXPECT_TRUE(eventually([&] { return got_through.load(); }));
    // The gate is still shut, so no hanging call has returned yet.
    EXPECT_EQ(finished, 0);

    gate.open();
    EXPECT_TRUE(eventually([&] { return finished == hanging; }));
}

} // namespace
} // namespace reeltwine::runtime
