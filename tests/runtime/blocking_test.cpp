#include "runtime/blocking.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace reeltwine::runtime {
namespace {

using testing::run_task;

TEST(RunBlocking, WrapsPlainValuesAndFlattensResults)
{
    auto plain = run_task(run_blocking([] { return std::string("done"); }));
    static_assert(std::is_same_v<decltype(plain), Result<std::string>>);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, "done");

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
    EXPECT_EQ(failed.error().message, "background task failed");
}

Task<std::pair<bool, bool>> where_things_ran()
{
    auto on_scheduler = [] { return scheduler().get_executor().running_in_this_thread(); };
    auto function_on_scheduler = co_await run_blocking(on_scheduler);
    co_return std::pair{*function_on_scheduler, on_scheduler()};
}

TEST(RunBlocking, RunsOnItsOwnPoolAndResumesTheCallerOnTheScheduler)
{
    auto [function_on_scheduler, resumed_on_scheduler] = run_task(where_things_ran());
    EXPECT_FALSE(function_on_scheduler);
    EXPECT_TRUE(resumed_on_scheduler);
}

} // namespace
} // namespace reeltwine::runtime
