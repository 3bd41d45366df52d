/*
 * Checks the channel from make_channel, which returns a Sender and Receiver pair. Sender copies
 * share one channel, which stays open while any copy lives. co_await receive() gives the next
 * value, or an empty result once every sender is gone and the queue is drained. try_receive
 * distinguishes a value, ChannelEmpty and ChannelClosed. Once the receiver is destroyed, its
 * queued values are released and send fails with "channel closed".
 */
#include "runtime/channel.h"
#include "runtime/timers.h"
#include "runtime_test_helpers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace reeltwine::runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::run_task;

// Takes the receiver by value so it owns it for the whole loop.
Task<std::vector<int>> receive_all(Receiver<int> receiver)
{
    std::vector<int> values;
    for (;;) {
        auto value = co_await receiver.receive();
        // An empty result means the channel is closed and drained.
        if (!value)
            co_return values;
        values.push_back(*value);
    }
}

TEST(Channel, ConsumerDrainsWhatWasQueuedBeforeTheLastSenderLeft)
{
    auto [sender, receiver] = make_channel<int>();
    auto copy = sender;
    ASSERT_TRUE(sender.send(1));
    ASSERT_TRUE(copy.send(2));
    { auto gone = std::move(sender); }
    ASSERT_TRUE(copy.send(3)) << "a remaining copy keeps the channel open";
    { auto gone = std::move(copy); }

    // Values sent before the last sender left are still delivered, in order.
    EXPECT_EQ(run_task(receive_all(std::move(receiver))), (std::vector<int>{1, 2, 3}));
}

TEST(Channel, TryReceiveTellsEmptyFromClosed)
{
    auto [sender, receiver] = make_channel<int>();
    EXPECT_TRUE(std::holds_alternative<ChannelEmpty>(receiver.try_receive()));
    ASSERT_TRUE(sender.send(5));
    { auto gone = std::move(sender); }
    auto value = receiver.try_receive();
    ASSERT_TRUE(std::holds_alternative<int>(value));
    EXPECT_EQ(std::get<int>(value), 5);
    // Closed is only reported after the queued 5 has been taken.
    EXPECT_TRUE(std::holds_alternative<ChannelClosed>(receiver.try_receive()));
}

TEST(Channel, SendFailsOnceTheReceiverIsGoneAndDropsTheValue)
{
    auto [sender, receiver] = make_channel<std::shared_ptr<int>>();
    EXPECT_FALSE(sender.is_closed());
    auto queued = std::make_shared<int>(1);
    ASSERT_TRUE(sender.send(queued));
    { auto gone = std::move(receiver); }
    EXPECT_TRUE(sender.is_closed());
    // A count of 1 means the channel let go of its copy when the receiver was destroyed.
    EXPECT_EQ(queued.use_count(), 1) << "values left in the queue are dropped with the receiver";

    auto late = std::make_shared<int>(2);
    auto sent = sender.send(late);
    ASSERT_TRUE(sent.is_error());
    EXPECT_EQ(sent.error().message, "channel closed");
    // A failed send keeps no copy of the value.
    EXPECT_EQ(late.use_count(), 1);
}

TEST(Channel, WaitingReceiverWakesForAValueAndForTheClose)
{
    auto [sender, receiver] = make_channel<int>();
    std::atomic<int> received{0};
    std::atomic<bool> saw_close{false};
    // Captured by reference, so the test's receiver stays alive while the task uses it.
    spawn_detached([&receiver = receiver, &received, &saw_close]() -> Task<void> {
        auto value = co_await receiver.receive();
        received = value.value_or(-1);
        auto end = co_await receiver.receive();
        saw_close = !end.has_value();
    });
    // Whether the task has parked yet or not, delivery must work.
    std::this_thread::sleep_for(20ms); // most likely parked by now; either way must work
    ASSERT_TRUE(sender.send(42));
    ASSERT_TRUE(eventually([&] { return received == 42; }));
    std::this_thread::sleep_for(20ms);
    { auto gone = std::move(sender); }
    // Dropping the only sender must wake the parked receiver with an empty result.
    EXPECT_TRUE(eventually([&] { return saw_close.load(); }));
}

TEST(Channel, ManyProducersLoseNothingAndKeepEachProducersOrder)
{
    constexpr int producers = 8;
    constexpr int per_producer = 2000;
    auto [sender, receiver] = make_channel<int>();
    std::vector<std::thread> threads;
    for (int producer = 0; producer < producers; ++producer) {
        // Each thread owns a sender copy. Once the original is moved away below, the channel
        // closes when the last thread finishes.
        threads.emplace_back([producer, own = sender] () mutable {
            for (int index = 0; index < per_producer; ++index)
                ASSERT_TRUE(own.send(producer * per_producer + index));
        });
    }
    { auto gone = std::move(sender); }
    // Receiving runs while producers still send. The threads are joined afterwards.
    auto values = run_task(receive_all(std::move(receiver)));
    for (auto& thread : threads)
        thread.join();

    ASSERT_EQ(values.size(), std::size_t{producers * per_producer});
    std::vector<int> next(producers, 0);
    for (int value : values) {
        // Each value encodes its producer and index. For example, producer 3 at index 5 sends
        // 6005, and 6005 / 2000 = 3, 6005 % 2000 = 5.
        int producer = value / per_producer;
        // Each producer's indices must appear as 0, 1, 2 and so on with no gap or reordering.
        ASSERT_EQ(value % per_producer, next[producer]) << "producer " << producer;
        ++next[producer];
    }
}

} // namespace
} // namespace reeltwine::runtime
