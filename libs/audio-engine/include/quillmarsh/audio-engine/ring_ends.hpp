#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include <quillmarsh/concurrency/spsc_ring.hpp>

namespace qm::engine {

// The two ends of one single-producer single-consumer ring, so that each end can be handed to
// the one thread (or the one lock) that uses it. The ends share the ring's storage; it lives
// until both are gone. Neither end allocates or blocks after creation.
template <class T>
class RingProducer {
  public:
    explicit RingProducer(std::shared_ptr<SpscRing<T>> ring) : ring_(std::move(ring)) {}
    RingProducer(RingProducer&&) noexcept = default;
    RingProducer& operator=(RingProducer&&) noexcept = default;

    // Moves `value` in when there is room; a full ring leaves `value` with the caller.
    bool try_push(T&& value) noexcept { return ring_->try_push(std::move(value)); }
    std::size_t writable() const noexcept { return ring_->writable(); }
    std::size_t capacity() const noexcept { return ring_->capacity(); }

  private:
    std::shared_ptr<SpscRing<T>> ring_;
};

template <class T>
class RingConsumer {
  public:
    explicit RingConsumer(std::shared_ptr<SpscRing<T>> ring) : ring_(std::move(ring)) {}
    RingConsumer(RingConsumer&&) noexcept = default;
    RingConsumer& operator=(RingConsumer&&) noexcept = default;

    // The oldest element; nothing when the ring is empty.
    std::optional<T> try_pop() noexcept { return ring_->try_pop(); }
    std::size_t readable() const noexcept { return ring_->readable(); }
    std::size_t capacity() const noexcept { return ring_->capacity(); }

  private:
    std::shared_ptr<SpscRing<T>> ring_;
};

template <class T>
std::pair<RingProducer<T>, RingConsumer<T>> make_ring(std::size_t capacity) {
    auto ring = std::make_shared<SpscRing<T>>(capacity);
    return {RingProducer<T>(ring), RingConsumer<T>(ring)};
}

}  // namespace qm::engine
