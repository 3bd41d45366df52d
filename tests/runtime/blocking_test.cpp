/*
 * Checks run_blocking, which runs a function off the scheduler on a blocking pool and gives a Task
 * of Result. A plain return value is wrapped in a Result. A returned Result passes through without
 * nesting, and void becomes Result<void>. A thrown exception becomes an Error. The awaiting
 * coroutine resumes on the scheduler. run_on_own_thread gives the same kind of Result but runs its
 * function on a thread of its own, so it finishes even while the pool's jobs are blocked.
 */
#include "runtime/blocking.h"
#include "runtime/own_thread.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>

namespace reeltwine::runtime {
namespace {

using testing::run_task;

TEST(RunBlocking, WrapsPlainValuesAndFlattensResults)
{
    auto plain = run_task(run_blocking([] { return std::string("done"); }));
    // The static_assert fixes the wrapped type at compile time.
    static_assert(std::is_same_v<decltype(plain), Result<std::string>>);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, "done");

    // A function already returning Result<int> yields Result<int>, not Result<Result<int>>.
    auto flattened = run_task(run_blocking([]() -> Result<int> { return Error{"disk full"}; }));
    static_assert(std::is_same_v<decltype(flattened), Result<int>>);
    ASSERT_TRUE(flattened.is_error());
    EXPECT_EQ(flattened.error().message, "disk full");

    bool ran = false;
    auto nothing = run_task(run_blocking([&ran] { ran = true; }));
    static_assert(std::is_same_v<decltype(nothing), Result<void>>);
    EXPECT_TRUE(nothing);
    EXPECT_TRUE(ran);
}

TEST(RunBlocking, AThrowingFunctionBecomesAnError)
{
    auto failed = run_task(run_blocking([]() -> Result<int> { throw std::runtime_error("boom"); }));
    ASSERT_TRUE(failed.is_error());
    // The exception's own message is dropped in favour of fixed text.
    EXPECT_EQ(failed.error().message, "background task failed");
}

Task<std::pair<bool, bool>> where_things_ran()
{
    // True only on a thread of the scheduler's executor.
    auto on_scheduler = [] { return scheduler().get_executor().running_in_this_thread(); };
    auto function_on_scheduler = co_await run_blocking(on_scheduler);
    // The second call runs after resumption, so it reports where the coroutine continued.
    co_return std::pair{*function_on_scheduler, on_scheduler()};
}

TEST(RunBlocking, RunsOnItsOwnPoolAndResumesTheCallerOnTheScheduler)
{
    auto [function_on_scheduler, resumed_on_scheduler] = run_task(where_things_ran());
    EXPECT_FALSE(function_on_scheduler);
    EXPECT_TRUE(resumed_on_scheduler);
}

// Work that waits on the outside world keeps running when every pool thread is taken.
TEST(RunOnOwnThread, EndsWhileTheBlockingPoolIsBusyAndResumesOnTheScheduler)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Each posted job blocks on the shared future until release is set.
    for (int index = 0; index < 64; ++index)
        asio::post(blocking_pool(), [released] { released.wait(); });

    auto where = [] { return scheduler().get_executor().running_in_this_thread(); };
    auto check = [where]() -> Task<std::pair<Result<bool>, bool>> {
        auto on_scheduler = co_await run_on_own_thread(where);
        co_return std::pair{std::move(on_scheduler), where()};
    };
    auto [function_on_scheduler, resumed_on_scheduler] = run_task(check());
    // Released only after run_task returned, so the check completed while the pool's jobs were
    // still blocked.
    release.set_value();
    ASSERT_TRUE(function_on_scheduler);
    EXPECT_FALSE(*function_on_scheduler);
    EXPECT_TRUE(resumed_on_scheduler);

    // An Error the function returns comes back unchanged.
    auto failed = run_task(run_on_own_thread([]() -> Result<int> { return Error{"no route to host"}; }));
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message, "no route to host");
}

} // namespace
} // namespace reeltwine::runtime
