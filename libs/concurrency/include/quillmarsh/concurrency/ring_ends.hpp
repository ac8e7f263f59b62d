#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include <quillmarsh/concurrency/spsc_ring.hpp>

namespace qm {

// The two ends of one single-producer single-consumer ring, so that each end can be handed to
// the one thread (or the one lock) that uses it. The ends share the ring's storage; it lives
// until both are gone. Neither end allocates or blocks after creation.
//
// Thread tags: "[producer thread]" is whichever single thread owns the producer end, "[consumer
// thread]" the one owning the consumer end; either may be the audio thread.
//
//     auto [commands_in, commands_out] = make_ring<Command>(256);  // [any thread], allocates
//     commands_in.try_push(Command{...});                          // [producer thread]
//     while (auto command = commands_out.try_pop()) { ... }        // [consumer thread]
template <class T>
class RingProducer {
  public:
    explicit RingProducer(std::shared_ptr<SpscRing<T>> ring) : ring_(std::move(ring)) {}
    RingProducer(RingProducer&&) noexcept = default;
    RingProducer& operator=(RingProducer&&) noexcept = default;

    // [producer thread] Moves `value` in when there is room; a full ring leaves `value` with
    // the caller.
    bool try_push(T&& value) noexcept { return ring_->try_push(std::move(value)); }
    // [any thread] Free slots: exact on the producer thread, a lower bound elsewhere.
    std::size_t writable() const noexcept { return ring_->writable(); }
    // [any thread]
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

    // [consumer thread] The oldest element; nothing when the ring is empty.
    std::optional<T> try_pop() noexcept { return ring_->try_pop(); }
    // [any thread] Waiting elements: exact on the consumer thread, a lower bound elsewhere.
    std::size_t readable() const noexcept { return ring_->readable(); }
    // [any thread]
    std::size_t capacity() const noexcept { return ring_->capacity(); }

  private:
    std::shared_ptr<SpscRing<T>> ring_;
};

// [any thread] Allocates the ring, so never on the audio thread.
template <class T>
std::pair<RingProducer<T>, RingConsumer<T>> make_ring(std::size_t capacity) {
    auto ring = std::make_shared<SpscRing<T>>(capacity);
    return {RingProducer<T>(ring), RingConsumer<T>(ring)};
}

}  // namespace qm
