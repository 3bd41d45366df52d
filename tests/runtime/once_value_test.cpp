/*
 * Checks OnceValue with three waiting tasks, one of them abortable. Aborting that one drops it
 * from the waiting count, the first value set reaches the other two, a second set changes nothing,
 * and a later wait returns the value at once.
 */
#include "runtime/once_value.h"
#include "runtime/task_handle.h"
#include "runtime_test_helpers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace reeltwine::runtime {
namespace {

using testing::eventually;
using testing::run_task;

TEST(OnceValue, EveryWaiterGetsTheFirstValueAndAnAbortedOneLeavesTheRest)
{
    OnceValue<std::string> outcome;
    std::atomic<int> answered{0};
    std::string first_seen;
    std::string second_seen;
    spawn_detached([&]() -> Task<void> {
        first_seen = co_await outcome.wait();
        ++answered;
    });
    auto aborted = spawn_abortable([&]() -> Task<void> {
        co_await outcome.wait();
        ++answered;
    });
    spawn_detached([&]() -> Task<void> {
        second_seen = co_await outcome.wait();
        ++answered;
    });
    ASSERT_TRUE(eventually([&] { return outcome.waiting() == 3; }));
    aborted.abort();
    // The waiting count falls to 2 only once the aborted task has left the wait.
    ASSERT_TRUE(eventually([&] { return aborted.is_finished() && outcome.waiting() == 2; }));

    outcome.set("done");
    // This second set is ignored, so both waiters still see "done".
    outcome.set("later");
    ASSERT_TRUE(eventually([&] { return answered == 2; }));
    EXPECT_EQ(first_seen, "done");
    EXPECT_EQ(second_seen, "done");
    // A wait that starts after the value is there ends at once.
    EXPECT_EQ(run_task(outcome.wait()), "done");
}

} // namespace
} // namespace reeltwine::runtime
