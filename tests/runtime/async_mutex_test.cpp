/*
 * Checks AsyncMutex<T>, which owns a T reachable only through a guard from co_await lock() or from
 * try_lock(). try_lock yields an empty optional while the lock is held or others wait. Destroying
 * a guard hands the lock straight to the oldest waiter in a FIFO queue, and waiting() reports that
 * queue's length. A task started with spawn_abortable and aborted while waiting leaves the queue.
 * The tests use eventually to wait for states that scheduler tasks bring about.
 */
#include "runtime/async_mutex.h"
#include "runtime/task_handle.h"
#include "runtime/timers.h"
#include "runtime_test_helpers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace reeltwine::runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::run_task;

TEST(AsyncMutex, KeepsACounterConsistentWhenHeldAcrossSleeps)
{
    // Sixteen tasks of 20 rounds give an expected final count of 320.
    constexpr int tasks = 16;
    constexpr int rounds = 20;
    AsyncMutex<int> counter(0);
    // Counts current holders. Anything above one means two tasks held the lock at once.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> done{0};
    for (int task = 0; task < tasks; ++task) {
        spawn_detached([&]() -> Task<void> {
            for (int round = 0; round < rounds; ++round) {
                auto guard = co_await counter.lock();
                if (inside.fetch_add(1) != 0)
                    overlapped = true;
                int seen = *guard;
                // The guard stays held across a suspension. If two tasks ever read the same seen
                // value, one increment would be lost.
                co_await sleep_for(100us);
                *guard = seen + 1;
                inside.fetch_sub(1);
            }
            ++done;
        });
    }
    ASSERT_TRUE(eventually([&] { return done == tasks; }));
    EXPECT_FALSE(overlapped);
    // All tasks have finished, so try_lock succeeds and must show every increment.
    EXPECT_EQ(*counter.try_lock().value(), tasks * rounds);
}

TEST(AsyncMutex, GrantsWaitersInArrivalOrder)
{
    AsyncMutex<std::vector<int>> order;
    // Held on the test thread, so every lock() below has to queue.
    auto holder = order.try_lock();
    ASSERT_TRUE(holder);
    constexpr int waiters = 6;
    for (int id = 0; id < waiters; ++id) {
        spawn_detached([&order, id]() -> Task<void> {
            auto guard = co_await order.lock();
            guard->push_back(id);
        });
        // Each waiter is queued before the next is spawned, which fixes the arrival order as 0 to
        // 5.
        ASSERT_TRUE(eventually([&] { return order.waiting() == static_cast<std::size_t>(id + 1); }));
    }
    // Release grants waiter 0. Each later guard's destruction passes the lock to the next id.
    holder.reset();
    ASSERT_TRUE(eventually([&] {
        // Succeeds only once the lock is free and no one is queued.
        auto guard = order.try_lock();
        return guard && (*guard)->size() == waiters;
    }));
    EXPECT_EQ(*order.try_lock().value(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(AsyncMutex, ReleaseHandsTheLockToTheHeadWaiterSoTryLockCannotBarge)
{
    AsyncMutex<int> mutex(0);
    // The guard is taken in a task but destroyed on the test thread, so release must work off the
    // scheduler.
    auto holder = run_task(mutex.lock()); // taken in a task, released on this thread
    EXPECT_FALSE(mutex.try_lock());

    std::atomic<bool> release_waiter{false};
    spawn_detached([&]() -> Task<void> {
        auto guard = co_await mutex.lock();
        *guard = 1;
        // The waiter keeps the lock until the test lets it go.
        while (!release_waiter)
            co_await sleep_for(1ms);
    });
    ASSERT_TRUE(eventually([&] { return mutex.waiting() == 1; }));
    { auto released = std::move(holder); }
    // Ownership passes at release itself, before the waiter resumes, so a try_lock in that gap
    // fails.
    EXPECT_FALSE(mutex.try_lock()) << "the waiter owns it from the moment of release";
    release_waiter = true;
    // Free again once the waiter's guard goes out of scope at the end of its task.
    ASSERT_TRUE(eventually([&] { return mutex.try_lock().has_value(); }));
    EXPECT_EQ(*mutex.try_lock().value(), 1);
}

TEST(AsyncMutex, AbortedWaiterLeavesTheQueueWithoutSwallowingTheWakeUp)
{
    AsyncMutex<std::vector<char>> log;
    auto holder = log.try_lock();
    auto first = spawn_abortable([&]() -> Task<void> {
        auto guard = co_await log.lock();
        guard->push_back('a');
    });
    ASSERT_TRUE(eventually([&] { return log.waiting() == 1; }));
    spawn_detached([&]() -> Task<void> {
        auto guard = co_await log.lock();
        guard->push_back('b');
    });
    ASSERT_TRUE(eventually([&] { return log.waiting() == 2; }));

    // The aborted waiter must leave the queue, so the count drops from 2 to 1 before any release.
    first.abort();
    ASSERT_TRUE(eventually([&] { return first.is_finished(); }));
    EXPECT_EQ(log.waiting(), 1u);
    // The grant must reach 'b'. Handing it to the aborted entry would leave 'b' waiting forever.
    holder.reset();
    ASSERT_TRUE(eventually([&] {
        auto guard = log.try_lock();
        return guard && !(*guard)->empty();
    }));
    // Only 'b' ran, so 'a' never got the lock.
    EXPECT_EQ(*log.try_lock().value(), std::vector<char>{'b'});
}

// An abort racing with the release: whoever gets the lock, it is never lost.
TEST(AsyncMutex, AbortRacingWithReleaseNeverLosesTheLock)
{
    // Repeated 200 times so the abort on another thread lands at different points around the
    // release.
    for (int attempt = 0; attempt < 200; ++attempt) {
        AsyncMutex<int> mutex(0);
        auto holder = mutex.try_lock();
        auto aborted = spawn_abortable([&]() -> Task<void> {
            auto guard = co_await mutex.lock();
            // Holding across a suspension lets the abort also arrive after the lock was granted.
            co_await sleep_for(0ms);
        });
        std::atomic<bool> next_got_it{false};
        spawn_detached([&]() -> Task<void> {
            auto guard = co_await mutex.lock();
            next_got_it = true;
        });
        ASSERT_TRUE(eventually([&] { return mutex.waiting() == 2; }));
        // The abort races with the release on the next line.
        std::thread aborter([&] { aborted.abort(); });
        holder.reset();
        aborter.join();
        // Whether or not the aborted waiter received the lock first, the other waiter must get it.
        ASSERT_TRUE(eventually([&] { return next_got_it.load(); })) << "attempt " << attempt;
        ASSERT_TRUE(eventually([&] { return aborted.is_finished(); }));
        ASSERT_TRUE(eventually([&] { return mutex.try_lock().has_value(); }));
    }
}

} // namespace
} // namespace reeltwine::runtime
