#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <quillmarsh/net/runtime.hpp>

namespace qm::net {

// A bounded queue from any number of threads or tasks to one receiving task, over Asio's
// concurrent channel. Senders never wait: a full or closed queue refuses the value and leaves it
// with the sender, who decides what becomes of it. Values still queued when the queue goes are
// destroyed with it. [any thread], except receive() [inside a task].
//
//   auto queue = std::make_shared<AsyncQueue<Outcome>>(runtime->executor(), 1);
//   ... on any thread: if (!queue->try_send(outcome)) { drop(outcome); }
//   ... in a task:     std::optional<Outcome> first = co_await queue->receive();
//   queue->close();  // later senders are refused
template <typename T>
class AsyncQueue {
  public:
    AsyncQueue(Runtime::Executor executor, std::size_t capacity) : channel_(executor, capacity) {}

    AsyncQueue(const AsyncQueue&) = delete;
    AsyncQueue& operator=(const AsyncQueue&) = delete;

    // Queues `value` when there is room: true, and `value` was moved from. False when the queue
    // is full or closed: `value` is left untouched.
    bool try_send(T& value) {
        return channel_.try_send(boost::system::error_code{}, std::move(value));
    }

    // The next value, waiting for one; nullopt once the queue is closed (or the wait cancelled).
    Awaitable<std::optional<T>> receive() {
        auto [ec, value] =
            co_await channel_.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
        if (ec) {
            co_return std::nullopt;
        }
        co_return std::optional<T>(std::move(value));
    }

    // Refuses every later value and ends a waiting receive() with nullopt.
    void close() { channel_.close(); }

    bool is_open() const { return channel_.is_open(); }

  private:
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, T)> channel_;
};

}  // namespace qm::net
