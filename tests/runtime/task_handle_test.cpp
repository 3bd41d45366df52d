/*
 * Checks TaskHandle from spawn_abortable. An abort ends a task at whatever it is suspended on,
 * without reporting a failure and without running the code after the wait. It destroys the task's
 * locals, so a ChildProcess the task owns is killed and reaped. Dropping the handle leaves the
 * task running, and aborting twice or aborting a finished or empty handle does nothing. Waits
 * gathers the objects the abort cases block on, and each case takes them by reference.
 */
#include "runtime/async_mutex.h"
#include "runtime/channel.h"
#include "runtime/child_process.h"
#include "runtime/task_handle.h"
#include "runtime/timers.h"
#include "child_process_test_helpers.h"
#include "runtime_test_helpers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>

namespace reeltwine::runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using Clock = std::chrono::steady_clock;

// A running child, silent on its standard output. It runs before the task starts, so
// the abort never ends a child that is still starting.
ChildProcess silent_sleeper()
{
    auto options = testing::running_sleeper();
    options.stdout_mode = Stdio::Piped;
    auto child = ChildProcess::spawn(options);
    // Returns only after the child reports that it runs; a spawn error or an early end throws
    // instead.
    if (!child || !testing::run_task(testing::until_running(*child)))
        throw std::runtime_error("the sleeping child did not start");
    return std::move(*child);
}

// Every way a task can wait; each would otherwise wait 30 s or forever.
struct Waits {
    explicit Waits(bool with_child)
    {
        if (with_child)
            child.emplace(silent_sleeper());
    }
    AsyncMutex<int> held_mutex{0};
    // Holding the only guard makes the lock in the mutex case wait.
    std::optional<MutexGuard<int>> holder = held_mutex.try_lock();
    // No value is ever sent, so receive waits.
    std::pair<Sender<int>, Receiver<int>> channel = make_channel<int>();
    std::optional<ChildProcess> child;
};

struct AbortCase {
    char const* name;
    std::function<Task<void>(Waits&)> wait;
    // Cases that set this get a running child in their Waits.
    bool needs_child = false;
};

AbortCase const abort_cases[] = {
    {"sleep", [](Waits&) -> Task<void> { co_await sleep_for(30s); }},
    {"mutex", [](Waits& waits) -> Task<void> { auto guard = co_await waits.held_mutex.lock(); }},
    {"channel", [](Waits& waits) -> Task<void> { co_await waits.channel.second.receive(); }},
    {"interval",
     [](Waits&) -> Task<void> {
         // Two ticks are used so that at least one waits the full 30 s, whether or not the first
         // tick fires at once.
         IntervalTimer timer(30s);
         co_await timer.tick();
         co_await timer.tick();
     }},
    {"child wait", [](Waits& waits) -> Task<void> { co_await waits.child->wait(); }, true},
    {"pipe read",
     [](Waits& waits) -> Task<void> {
         // The stream is taken inside the task, and each case builds a fresh Waits, so every child
         // case gets its own stdout.
         auto output = waits.child->take_stdout();
         std::uint8_t buffer[16];
         co_await output->read_some(buffer);
     },
     true},
    {"pipe readable wait",
     [](Waits& waits) -> Task<void> {
         auto output = waits.child->take_stdout();
         co_await output->wait_readable(30s);
     },
     true},
};

TEST(TaskHandle, AbortEndsTheTaskAtItsNextSuspensionWhateverItWaitsOn)
{
    for (auto const& test : abort_cases) {
        SCOPED_TRACE(test.name);
        Waits waits(test.needs_child);
        std::atomic<bool> waiting{false};
        std::atomic<bool> went_past{false};
        testing::StderrCapture errors;
        // Copied into the capture so the task holds its own std::function.
        auto wait = test.wait;
        auto handle = spawn_abortable([&waits, &waiting, &went_past, wait]() -> Task<void> {
            waiting = true;
            co_await wait(waits);
            went_past = true;
        });
        ASSERT_TRUE(eventually([&] { return waiting.load(); }));
        std::this_thread::sleep_for(10ms); // let it reach the wait (done early is fine too)
        auto aborted_at = Clock::now();
        handle.abort();
        ASSERT_TRUE(eventually([&] { return handle.is_finished(); }));
        // This is far under the 30 s each wait would otherwise take, so only the abort can explain
        // the end.
        EXPECT_LT(Clock::now() - aborted_at, 10s);
        EXPECT_FALSE(went_past);
        EXPECT_EQ(errors.text(), "") << "an abort is no failure";
        // An aborted lock waiter must leave the mutex's queue, and the other cases must leave it
        // at 0 too.
        EXPECT_EQ(waits.held_mutex.waiting(), 0u);
    }
}

TEST(TaskHandle, AbortDestroysWhatTheTaskOwnsKillingItsChild)
{
    std::atomic<int> child_pid{0};
    auto handle = spawn_abortable([&child_pid]() -> Task<void> {
        auto child = ChildProcess::spawn(testing::running_sleeper());
        co_await testing::until_running(*child);
        child_pid = child->pid();
        co_await child->wait();
    });
    ASSERT_TRUE(eventually([&] { return child_pid != 0; }));
    // The watch is opened after the pid is published, while the task still owns the child.
    testing::ProcessWatch watch(child_pid);
    ASSERT_TRUE(watch.is_watching());
    EXPECT_FALSE(watch.exited_within(0));

    handle.abort();
    ASSERT_TRUE(eventually([&] { return handle.is_finished(); }));
    EXPECT_TRUE(watch.exited_within(0)) << "killed before the task counted as finished";
    EXPECT_TRUE(watch.is_reaped());
}

TEST(TaskHandle, DroppingTheHandleLeavesTheTaskRunning)
{
    std::atomic<bool> completed{false};
    {
        auto handle = spawn_abortable([&completed]() -> Task<void> {
            co_await sleep_for(30ms);
            completed = true;
        });
    }
    // The handle's destructor ran before the sleep ended, yet the task still completes.
    EXPECT_TRUE(eventually([&] { return completed.load(); }));
}

TEST(TaskHandle, AbortingAFinishedTaskIsHarmless)
{
    auto handle = spawn_abortable([]() -> Task<void> { co_return; });
    ASSERT_TRUE(eventually([&] { return handle.is_finished(); }));
    handle.abort();
    handle.abort();
    // A default-constructed handle counts as finished, and aborting it does nothing.
    TaskHandle empty;
    empty.abort();
    EXPECT_TRUE(empty.is_finished());
}

TEST(TaskHandle, AFailureOfAnAbortableTaskIsReported)
{
    testing::StderrCapture errors;
    auto handle = spawn_abortable([]() -> Task<void> {
        co_await sleep_for(1ms);
        throw std::runtime_error("boom");
    });
    ASSERT_TRUE(eventually([&] { return handle.is_finished(); }));
    // An abortable task that throws is reported the same way as a detached one.
    EXPECT_EQ(errors.text(), "task failed: boom\n");
}

} // namespace
} // namespace reeltwine::runtime
