/*
 * Checks AsyncRwLock<T>, whose read guards are shared and whose write guard is exclusive. Guards
 * come from co_await read() and write() or from try_read() and try_write(). Waiters queue in
 * arrival order, and a queued writer keeps later readers, try_read included, waiting behind it. On
 * release, every reader in the run at the head of the queue is granted together. A writer aborted
 * while queued leaves the queue, so readers behind it may join readers already holding. waiting()
 * reports the queue length.
 */
#include "runtime/async_rwlock.h"
#include "runtime/task_handle.h"
#include "runtime/timers.h"
#include "runtime_test_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace reeltwine::runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

TEST(AsyncRwLock, WritersAreAloneAndReadersNeverSeeAHalfWrite)
{
    // Each write sets both halves with a suspension in between.
    struct Pair {
        // Writers bump first, suspend, then bump second. A reader that overlapped a write would
        // see the two differ.
        int first = 0;
        int second = 0;
    };
    AsyncRwLock<Pair> pair;
    std::atomic<int> readers_inside{0};
    std::atomic<int> writers_inside{0};
    std::atomic<bool> broken{false};
    std::atomic<int> done{0};
    constexpr int writers = 4;
    constexpr int readers = 12;
    for (int index = 0; index < writers; ++index) {
        spawn_detached([&]() -> Task<void> {
            for (int round = 0; round < 20; ++round) {
                auto guard = co_await pair.write();
                // Any other writer or reader present here means exclusion failed.
                if (writers_inside.fetch_add(1) != 0 || readers_inside != 0)
                    broken = true;
                guard->first += 1;
                co_await sleep_for(50us);
                guard->second += 1;
                writers_inside.fetch_sub(1);
            }
            ++done;
        });
    }
    for (int index = 0; index < readers; ++index) {
        spawn_detached([&]() -> Task<void> {
            for (int round = 0; round < 20; ++round) {
                auto guard = co_await pair.read();
                readers_inside.fetch_add(1);
                // A writer inside or halves that differ means a reader saw a write in progress.
                if (writers_inside != 0 || guard->first != guard->second)
                    broken = true;
                co_await sleep_for(50us);
                readers_inside.fetch_sub(1);
            }
            ++done;
        });
    }
    // Sixteen tasks in all: 4 writers and 12 readers.
    ASSERT_TRUE(eventually([&] { return done == writers + readers; }));
    EXPECT_FALSE(broken);
    auto guard = pair.try_read();
    ASSERT_TRUE(guard);
    // Each of the 4 writers adds 20 to each half, giving 80.
    EXPECT_EQ((*guard)->first, writers * 20);
    EXPECT_EQ((*guard)->second, writers * 20);
}

TEST(AsyncRwLock, ReadersShareAndExcludeWriters)
{
    AsyncRwLock<int> value(7);
    auto first = value.try_read();
    auto second = value.try_read();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(**first, 7);
    // Any single read guard refuses a writer.
    EXPECT_FALSE(value.try_write());
    first.reset();
    // One reader left still blocks the writer.
    EXPECT_FALSE(value.try_write());
    second.reset();
    auto writer = value.try_write();
    ASSERT_TRUE(writer);
    **writer = 8;
    // The write guard refuses readers too.
    EXPECT_FALSE(value.try_read());
    writer.reset();
    EXPECT_EQ(**value.try_read(), 8);
}

TEST(AsyncRwLock, QueuedWriterHoldsBackLaterReaders)
{
    AsyncRwLock<std::string> log;
    // Held so the writer spawned next must queue.
    auto early_reader = log.try_read();
    spawn_detached([&]() -> Task<void> {
        auto guard = co_await log.write();
        co_await sleep_for(1ms); // readers must still wait out a writer that suspends
        *guard += 'w';
    });
    ASSERT_TRUE(eventually([&] { return log.waiting() == 1; }));
    // Only reads are held, yet the queued writer still refuses this try_read.
    EXPECT_FALSE(log.try_read()) << "a try must not overtake the queued writer";

    std::string seen_by_late_reader;
    std::atomic<bool> late_reader_done{false};
    spawn_detached([&]() -> Task<void> {
        auto guard = co_await log.read();
        seen_by_late_reader = *guard;
        late_reader_done = true;
    });
    // The late reader queues behind the writer.
    ASSERT_TRUE(eventually([&] { return log.waiting() == 2; }));

    // The writer gets the lock, suspends, appends 'w' and releases. Only then is the late reader
    // granted.
    early_reader.reset();
    ASSERT_TRUE(eventually([&] { return late_reader_done.load(); }));
    // "w" proves the reader waited through the writer's suspension.
    EXPECT_EQ(seen_by_late_reader, "w");
    ASSERT_TRUE(eventually([&] { return log.try_write().has_value(); }));
}

TEST(AsyncRwLock, ReleaseGrantsTheWholeRunOfReadersAtTheHead)
{
    AsyncRwLock<int> value(0);
    auto writer = value.try_write();
    std::atomic<bool> let_go{false};
    std::atomic<int> readers_holding{0};
    // Each reader holds its guard until let_go is set.
    auto hold_read = [&]() -> Task<void> {
        auto guard = co_await value.read();
        ++readers_holding;
        while (!let_go)
            co_await sleep_for(1ms);
    };
    // Takes the write lock and releases it at once.
    auto take_write = [&]() -> Task<void> { auto guard = co_await value.write(); };
    spawn_detached(hold_read);
    spawn_detached(hold_read);
    ASSERT_TRUE(eventually([&] { return value.waiting() == 2; }));
    spawn_detached(take_write);
    // The queue is now reader, reader, writer.
    ASSERT_TRUE(eventually([&] { return value.waiting() == 3; }));
    spawn_detached(hold_read);
    // A fourth entry, a reader, joins behind the writer.
    ASSERT_TRUE(eventually([&] { return value.waiting() == 4; }));

    // Release grants both head readers together. The writer and the reader queued behind it still
    // wait, so waiting drops from 4 to 2.
    writer.reset();
    EXPECT_EQ(value.waiting(), 2u) << "both head readers granted; the writer and the reader behind it wait";
    ASSERT_TRUE(eventually([&] { return readers_holding == 2; }));
    // The first two readers release. The writer then runs and ends at once, and only after that
    // can the third reader get in.
    let_go = true;
    ASSERT_TRUE(eventually([&] { return readers_holding == 3; }));
    ASSERT_TRUE(eventually([&] { return value.try_write().has_value(); }));
}

TEST(AsyncRwLock, AbortedWriterNoLongerHoldsBackTheReadersBehindIt)
{
    AsyncRwLock<int> value(0);
    auto reader = value.try_read();
    // Queued behind the held reader.
    auto writer = spawn_abortable([&]() -> Task<void> { auto guard = co_await value.write(); });
    ASSERT_TRUE(eventually([&] { return value.waiting() == 1; }));
    std::atomic<bool> late_reader_got_in{false};
    spawn_detached([&]() -> Task<void> {
        auto guard = co_await value.read();
        late_reader_got_in = true;
    });
    // The late reader is queued behind the writer.
    ASSERT_TRUE(eventually([&] { return value.waiting() == 2; }));

    // With the writer gone, the head of the queue is a reader, which is granted alongside the one
    // already reading.
    writer.abort();
    ASSERT_TRUE(eventually([&] { return late_reader_got_in.load(); }))
        << "the reader joins the one still reading";
    // The first reader still holds, so the late reader shared the lock with it.
    EXPECT_TRUE(reader.has_value());
    ASSERT_TRUE(eventually([&] { return writer.is_finished(); }));
    reader.reset();
    ASSERT_TRUE(eventually([&] { return value.try_write().has_value(); }));
}

} // namespace
} // namespace reeltwine::runtime
