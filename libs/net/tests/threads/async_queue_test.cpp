/*
 * Exercises the bounded AsyncQueue and the first_of race between two awaitables on a running
 * runtime. The queue tests cover refusal when full or closed, and a receive that is ended by a
 * send or a close on another thread. The race tests set a delay of milliseconds against one of an
 * hour, so a loser that was waited for would show at once. Results come in two layers: the outer
 * optional from block_on says whether the task completed, and the value inside is the task's own.
 */
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <quillmarsh/net/async_queue.hpp>
#include <quillmarsh/net/first_of.hpp>

#include "support/net_test_helpers.hpp"

namespace qm::net {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// With a capacity of 1 the second send is the one refused. try_send takes a reference and moves
// from it only on success, which a unique_ptr makes visible: null after the first send, still
// holding "second" after the refused one.
TEST(AsyncQueue, HoldsUpToItsCapacityAndRefusesWithoutTakingTheValue) {
    auto runtime = testing::make_test_runtime();
    AsyncQueue<std::unique_ptr<std::string>> queue(runtime->executor(), 1);
    auto first = std::make_unique<std::string>("first");
    auto second = std::make_unique<std::string>("second");
    EXPECT_TRUE(queue.try_send(first));
    EXPECT_EQ(first, nullptr);
    EXPECT_FALSE(queue.try_send(second));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*second, "second");

    auto received = runtime->block_on(queue.receive());
    ASSERT_TRUE(received && *received);
    // Three dereferences: the optional of block_on, the optional of receive(), then the
    // unique_ptr.
    EXPECT_EQ(***received, "first");
    // Room again, then closed: refused, and a waiting receive ends empty.
    EXPECT_TRUE(queue.try_send(second));
    // The accepted send left this pointer null, so it needs a new value for the next attempt.
    second = std::make_unique<std::string>("late");
    queue.close();
    EXPECT_FALSE(queue.is_open());
    EXPECT_FALSE(queue.try_send(second));
    EXPECT_EQ(*second, "late");
}

TEST(AsyncQueue, AReceiveWaitsForAValueFromAnotherThread) {
    auto runtime = testing::make_test_runtime();
    auto queue = std::make_shared<AsyncQueue<int>>(runtime->executor(), 1);
    std::thread sender([queue] {
        // The delay gives the receive time to start waiting. Should the send still come first, the
        // queue has room to keep the value.
        std::this_thread::sleep_for(20ms);
        int value = 7;
        EXPECT_TRUE(queue->try_send(value));
    });
    auto received = runtime->block_on(queue->receive());
    sender.join();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(*received, std::optional<int>(7));

    std::thread closer([queue] {
        std::this_thread::sleep_for(20ms);
        queue->close();
    });
    auto after_close = runtime->block_on(queue->receive());
    closer.join();
    // The task itself completed, so the outer optional is set; the empty inner one is how
    // receive() reports the closed queue.
    ASSERT_TRUE(after_close.has_value());
    EXPECT_EQ(*after_close, std::nullopt);
}

Awaitable<int> value_after(std::chrono::milliseconds delay, int value) {
    co_await sleep_for(delay);
    co_return value;
}

// The text is taken by value so that the suspended coroutine owns it for the whole delay.
Awaitable<std::string> text_after(std::chrono::milliseconds delay, std::string text) {
    co_await sleep_for(delay);
    co_return text;
}

TEST(FirstOf, YieldsTheFirstByPositionAndStopsTheOther) {
    auto runtime = testing::make_test_runtime();
    const auto start = std::chrono::steady_clock::now();
    auto quick_first = runtime->block_on([]() -> Awaitable<std::variant<int, std::string>> {
        auto a = value_after(10ms, 1);
        auto b = text_after(1h, "never");
        co_return co_await first_of(std::move(a), std::move(b));
    }());
    ASSERT_TRUE(quick_first.has_value());
    EXPECT_EQ(std::get<0>(*quick_first), 1);
    // The hour-long loser was cancelled, not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);

    // Equal types stay apart by position; void yields monostate.
    auto second_wins = runtime->block_on([]() -> Awaitable<std::variant<int, int>> {
        auto a = value_after(1h, 1);
        auto b = value_after(5ms, 2);
        co_return co_await first_of(std::move(a), std::move(b));
    }());
    ASSERT_TRUE(second_wins.has_value());
    // Both alternatives are int, so only the index tells the winner, and std::get has to go by
    // position.
    EXPECT_EQ(second_wins->index(), 1u);
    EXPECT_EQ(std::get<1>(*second_wins), 2);
    // The shape of a timeout: an operation raced against a sleep, where index 1 means that time
    // ran out first.
    auto timed_out = runtime->block_on([]() -> Awaitable<std::variant<int, std::monostate>> {
        auto a = value_after(1h, 1);
        auto b = sleep_for(5ms);
        co_return co_await first_of(std::move(a), std::move(b));
    }());
    ASSERT_TRUE(timed_out.has_value());
    EXPECT_EQ(timed_out->index(), 1u);
}

// A caller that is cancelled ends with operation_aborted, also when both racers swallow their
// cancellation (a queue's receive and sleep_for report it as a value).
TEST(FirstOf, ACancelledCallerEndsWithOperationAborted) {
    auto runtime = testing::make_test_runtime();
    // A cancellation_signal is not thread-safe. The coroutine runs on this strand and the emit is
    // posted to it, so the two cannot overlap.
    auto strand = asio::make_strand(runtime->executor());
    AsyncQueue<int> queue(runtime->executor(), 1);
    asio::cancellation_signal cancel;
    std::promise<void> started;
    // The exception is read on the worker, so that no exception object is shared between threads.
    auto ended = std::make_shared<std::promise<boost::system::error_code>>();
    auto done = ended->get_future();
    asio::co_spawn(
        strand,
        [&]() -> Awaitable<int> {
            auto received = queue.receive();
            auto timeout = sleep_for(1h);
            started.set_value();
            auto first = co_await first_of(std::move(received), std::move(timeout));
            co_return static_cast<int>(first.index());
        },
        asio::bind_cancellation_slot(cancel.slot(), [ended](std::exception_ptr error, int) {
            // A task that ends normally reports an empty code; a system_error, which is how
            // cancellation arrives, reports its own.
            try {
                if (error) {
                    std::rethrow_exception(error);
                }
                ended->set_value({});
            } catch (const boost::system::system_error& thrown) {
                ended->set_value(thrown.code());
            }
        }));
    started.get_future().wait();
    // The promise is set just before first_of is awaited, so this pause lets the race get under
    // way before the cancel.
    std::this_thread::sleep_for(10ms);
    asio::post(strand, [&] { cancel.emit(asio::cancellation_type::terminal); });
    // The bounded wait turns a caller that ignores the cancel into a failure after 30 seconds
    // instead of an hour's wait on the timer.
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    // A value would leave the code empty.
    EXPECT_EQ(done.get(), asio::error::operation_aborted);
}

}  // namespace
}  // namespace qm::net
