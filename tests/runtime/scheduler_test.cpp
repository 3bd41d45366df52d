#include "runtime/scheduler.h"
#include "runtime/timers.h"
#include "runtime_test_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>

namespace reeltwine::runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

TEST(Scheduler, IgnoresSigpipeOnceCreated)
{
    scheduler();
    struct sigaction current {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

TEST(SpawnDetached, CapturesLiveAsLongAsTheTask)
{
    std::atomic<int> seen{0};
    {
        auto owned = std::make_shared<std::string>("still here");
        spawn_detached([owned, &seen]() -> Task<void> {
            co_await sleep_for(20ms); // past the caller's scope
            seen = owned->size();
        });
    }
    ASSERT_TRUE(eventually([&] { return seen != 0; }));
    EXPECT_EQ(seen, 10);
}

TEST(SpawnDetached, AFailureIsReportedAsOneLineAndTheProcessGoesOn)
{
    testing::StderrCapture errors;
    spawn_detached([]() -> Task<void> {
        co_await sleep_for(1ms);
        throw std::runtime_error("boom");
    });
    ASSERT_TRUE(eventually([&] { return errors.text().find('\n') != std::string::npos; }));
    EXPECT_EQ(errors.text(), "task failed: boom\n");
}

} // namespace
} // namespace reeltwine::runtime
