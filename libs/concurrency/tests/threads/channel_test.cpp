/*
 * Checks both ends of the channel: delivery order, the errors for empty, timed out, closed and
 * full, and how one end learns that the other is gone. Senders can be copied, and the receiver
 * sees Closed only after the last one has gone and the queue is empty. The short sleeps make it
 * likely that the receiver is already waiting, but the expected results do not depend on that.
 */
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/concurrency/channel.hpp>

namespace {

using namespace std::chrono_literals;
using qm::ChannelError;

TEST(Channel, DeliversInOrderAndReportsEmpty) {
    auto [tx, rx] = qm::make_channel<int>();
    EXPECT_EQ(rx.try_recv().error(), ChannelError::Empty);
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.send(2));
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.try_recv(), 2);
}

TEST(Channel, DeadlinePassesWhenNothingComes) {
    auto [tx, rx] = qm::make_channel<int>();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rx.recv_timeout(20ms).error(), ChannelError::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(Channel, WakesAWaitingReceiverBeforeTheDeadline) {
    auto [tx, rx] = qm::make_channel<int>();
    std::thread sender([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(10ms);
        tx.send(42);
    });
    // The 30 s are only a ceiling for a missed wake-up; the value sent after about 10 ms ends the
    // wait.
    EXPECT_EQ(rx.recv_timeout(30s), 42);
    sender.join();
}

TEST(Channel, ClosesOnlyWhenEverySenderIsGoneAndTheQueueIsDrained) {
    auto [tx, rx] = qm::make_channel<std::unique_ptr<int>>();
    auto second = tx;
    tx.send(std::make_unique<int>(5));
    tx.close();
    // The value was queued before `tx` closed and must still arrive; `value_or` turns an error
    // into null, which fails the check.
    EXPECT_EQ(rx.try_recv().value_or(nullptr) != nullptr, true);
    EXPECT_EQ(rx.try_recv().error(), ChannelError::Empty);  // one sender is left
    std::thread last([second = std::move(second)]() mutable {
        std::this_thread::sleep_for(10ms);
        second.close();
    });
    EXPECT_EQ(rx.recv().error(), ChannelError::Closed);  // wakes the blocked receiver
    // Closed is lasting, and it is reported here instead of Timeout.
    EXPECT_EQ(rx.recv_timeout(1s).error(), ChannelError::Closed);
    last.join();
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = qm::make_channel<int>();
    { auto gone = std::move(rx); }
    EXPECT_EQ(tx.send(1).error(), ChannelError::Closed);
}

TEST(Channel, BoundedChannelReportsFullAndKeepsTheValue) {
    auto [tx, rx] = qm::make_bounded_channel<std::unique_ptr<int>>(2);
    auto a = std::make_unique<int>(1);
    auto b = std::make_unique<int>(2);
    auto c = std::make_unique<int>(3);
    ASSERT_TRUE(tx.try_send(std::move(a)));
    ASSERT_TRUE(tx.try_send(std::move(b)));
    EXPECT_EQ(tx.try_send(std::move(c)).error(), ChannelError::Full);
    // The refused send left `c` its pointer, so it can be sent again once a receive has made room.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(*rx.recv().value(), 1);
    EXPECT_TRUE(tx.try_send(std::move(c)));
}

TEST(Channel, ManySendersLoseNothing) {
    auto [tx, rx] = qm::make_channel<int>();
    std::vector<std::thread> senders;
    for (int s = 0; s < 4; ++s) {
        senders.emplace_back([s, tx]() mutable {
            for (int i = 0; i < 1000; ++i) {
                // Each sender has its own range, 0 to 999 up to 3000 to 3999, so a failed insert
                // means a duplicate and a smaller set means a loss.
                tx.send(s * 1000 + i);
            }
        });
    }
    // The threads hold their own copies; without this close the channel would stay open and the
    // receive loop would not end.
    tx.close();
    std::set<int> seen;
    while (auto value = rx.recv()) {
        EXPECT_TRUE(seen.insert(*value).second);
    }
    for (auto& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(seen.size(), 4000u);
}

}  // namespace
