/*
 * Checks the scheduler's detached tasks. Captures given to spawn_detached live until the task
 * ends. An exception thrown by a detached or posted task is written to standard error as a single
 * "task failed" line while the process goes on. post_detached never starts the task inside the
 * caller.
 */
#include "runtime/scheduler.h"
#include "runtime/timers.h"
#include "runtime_test_helpers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

namespace reeltwine::runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::Gate;
using testing::run_task;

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
    // "still here" is 10 characters, and it is read after the block that made owned has ended.
    EXPECT_EQ(seen, 10);
}

TEST(SpawnDetached, AFailureIsReportedAsOneLineAndTheProcessGoesOn)
{
    testing::StderrCapture errors;
    spawn_detached([]() -> Task<void> {
        co_await sleep_for(1ms);
        throw std::runtime_error("boom");
    });
    // The test waits for the first newline, then expects the whole capture to be that one line.
    ASSERT_TRUE(eventually([&] { return errors.text().find('\n') != std::string::npos; }));
    EXPECT_EQ(errors.text(), "task failed: boom\n");
}

// The first step waits for the caller to open the gate after posting: run inline, it
// would wait out the limit before the caller could open it.
Task<void> first_step_waits_at(Gate* gate, std::atomic<int>* seen)
{
    *seen = gate->wait(2s) ? 1 : 2;
    co_return;
}

TEST(PostDetached, NoneOfTheTaskRunsBeforeTheCallerGoesOn)
{
    enum class Form { task, function };
    for (auto form : {Form::task, Form::function}) {
        Gate gate;
        std::atomic<int> seen{0}; // 1: the gate was open at the first step; 2: it was not
        auto caller = [&]() -> Task<void> {
            if (form == Form::task)
                post_detached(first_step_waits_at(&gate, &seen));
            else
                post_detached([&gate, &seen] { return first_step_waits_at(&gate, &seen); });
            // The gate opens only after posting; a task run inline would already have waited out
            // its 2 s and recorded 2.
            gate.open();
            co_return;
        };
        run_task(caller());
        ASSERT_TRUE(eventually([&] { return seen != 0; }));
        EXPECT_EQ(seen, 1) << (form == Form::task ? "task" : "function");
    }
}

TEST(PostDetached, AFailureIsReportedAsOneLine)
{
    testing::StderrCapture errors;
    auto failing = []() -> Task<void> {
        throw std::runtime_error("posted boom");
        co_return;
    };
    // The throw comes before the body's only co_return, so the task fails on its first step.
    post_detached(failing());
    ASSERT_TRUE(eventually([&] { return errors.text().find('\n') != std::string::npos; }));
    EXPECT_EQ(errors.text(), "task failed: posted boom\n");
}

} // namespace
} // namespace reeltwine::runtime
