#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace qm {

enum class ChannelError {
    Empty,    // nothing to receive yet
    Timeout,  // the deadline passed with nothing to receive
    Full,     // a bounded channel has no room
    Closed,   // the other side is gone
};

constexpr std::string_view message(ChannelError error) {
    switch (error) {
        case ChannelError::Empty:
            return "channel empty";
        case ChannelError::Timeout:
            return "channel receive timed out";
        case ChannelError::Full:
            return "channel full";
        case ChannelError::Closed:
            return "channel closed";
    }
    return "channel error";
}

namespace detail {

template <class T>
struct ChannelState {
    explicit ChannelState(std::optional<std::size_t> bound) : bound(bound) {}

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    const std::optional<std::size_t> bound;
    std::size_t senders = 1;
    bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Receiver;

// The sending end of a channel. Copies are further senders; the channel closes for the receiver
// once every sender is gone and the queue is drained.
template <class T>
class Sender {
  public:
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    // Queues `value`; Full on a bounded channel without room, Closed once the receiver is gone.
    // On failure `value` is left untouched, so the caller can keep or retry it.
    std::expected<void, ChannelError> try_send(T&& value) {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) {
                return std::unexpected(ChannelError::Closed);
            }
            if (state_->bound && state_->queue.size() >= *state_->bound) {
                return std::unexpected(ChannelError::Full);
            }
            state_->queue.push_back(std::move(value));
        }
        state_->ready.notify_one();
        return {};
    }
    std::expected<void, ChannelError> send(T value) { return try_send(std::move(value)); }

    // Drops this sender at once (the destructor does the same).
    void close() { release(); }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_bounded_channel(std::size_t);

    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    void release() {
        if (!state_) {
            return;
        }
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) {
            state_->ready.notify_all();
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// The receiving end of a channel (one per channel).
template <class T>
class Receiver {
  public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    // Waits for a value; Closed once every sender is gone and nothing is left.
    std::expected<T, ChannelError> recv() {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take(lock);
    }

    // Waits until `deadline` at the latest; Timeout when nothing came by then.
    template <class Clock, class Duration>
    std::expected<T, ChannelError> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
        std::unique_lock lock(state_->mutex);
        if (!state_->ready.wait_until(
                lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; })) {
            return std::unexpected(ChannelError::Timeout);
        }
        return take(lock);
    }
    template <class Rep, class Period>
    std::expected<T, ChannelError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
        return recv_until(std::chrono::steady_clock::now() + timeout);
    }

    // Never waits: Empty when nothing is queued, Closed when nothing ever will be.
    std::expected<T, ChannelError> try_recv() {
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty() && state_->senders > 0) {
            return std::unexpected(ChannelError::Empty);
        }
        return take(lock);
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_bounded_channel(std::size_t);

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    // Called with the lock held and the queue not empty or every sender gone.
    std::expected<T, ChannelError> take(std::unique_lock<std::mutex>&) {
        if (state_->queue.empty()) {
            return std::unexpected(ChannelError::Closed);
        }
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }

    void release() {
        if (!state_) {
            return;
        }
        // Values still queued are dropped here, on the receiver's thread.
        std::deque<T> left;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            left.swap(state_->queue);
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// An unbounded first-in first-out channel with many senders and one receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>(std::nullopt);
    return {Sender<T>(state), Receiver<T>(state)};
}

// A channel that holds at most `capacity` queued values; try_send reports Full beyond that.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_bounded_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace qm
