#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

namespace qm {

// Fixed-capacity single-producer single-consumer ring.
//
// One thread calls the producer operations ("[producer thread]"), one other thread calls the
// consumer operations ("[consumer thread]"); either may be the audio thread. Nothing allocates
// after construction and nothing blocks, so both ends may be used from a real-time thread. Indices
// are published with release stores and read with acquire loads, so an element is fully written
// before the consumer can see it.
template <class T>
class SpscRing {
  public:
    // [any thread] Holds exactly `capacity` elements (at least one). Allocates.
    explicit SpscRing(std::size_t capacity)
        : capacity_(std::max<std::size_t>(capacity, 1)),
          mask_(std::bit_ceil(capacity_) - 1),
          slots_(std::allocator<Slot>{}.allocate(mask_ + 1)) {}

    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    ~SpscRing() {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            const std::size_t tail = tail_.load(std::memory_order_acquire);
            for (std::size_t i = head_.load(std::memory_order_acquire); i != tail; ++i) {
                element(i)->~T();
            }
        }
        std::allocator<Slot>{}.deallocate(slots_, mask_ + 1);
    }

    // [any thread]
    std::size_t capacity() const noexcept { return capacity_; }

    // [producer thread] Moves `value` in when there is room; on a full ring `value` is left
    // untouched.
    bool try_push(T&& value) noexcept(std::is_nothrow_move_constructible_v<T>) {
        return try_emplace(std::move(value));
    }
    bool try_push(const T& value) noexcept(
        std::is_nothrow_copy_constructible_v<T>) requires std::is_copy_constructible_v<T> {
        return try_emplace(value);
    }

    // [producer thread] Constructs an element in place when there is room.
    template <class... Args>
    bool try_emplace(Args&&... args) noexcept(std::is_nothrow_constructible_v<T, Args...>) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - cached_head_ == capacity_) {
            cached_head_ = head_.load(std::memory_order_acquire);
            if (tail - cached_head_ == capacity_) {
                return false;
            }
        }
        ::new (static_cast<void*>(element(tail))) T(std::forward<Args>(args)...);
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // [consumer thread] Moves the oldest element into `out`; false when the ring is empty.
    bool try_pop(T& out) noexcept(std::is_nothrow_move_assignable_v<T>) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == cached_tail_) {
            cached_tail_ = tail_.load(std::memory_order_acquire);
            if (head == cached_tail_) {
                return false;
            }
        }
        T* slot = element(head);
        out = std::move(*slot);
        slot->~T();
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // [consumer thread] The oldest element; nothing when the ring is empty.
    std::optional<T> try_pop() noexcept(std::is_nothrow_move_constructible_v<T>) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == cached_tail_) {
            cached_tail_ = tail_.load(std::memory_order_acquire);
            if (head == cached_tail_) {
                return std::nullopt;
            }
        }
        T* slot = element(head);
        std::optional<T> out(std::move(*slot));
        slot->~T();
        head_.store(head + 1, std::memory_order_release);
        return out;
    }

    // [producer thread] Copies all of `values` in, or nothing when they do not all fit.
    bool write_all(std::span<const T> values) noexcept requires std::is_trivially_copyable_v<T> {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (capacity_ - (tail - cached_head_) < values.size()) {
            cached_head_ = head_.load(std::memory_order_acquire);
            if (capacity_ - (tail - cached_head_) < values.size()) {
                return false;
            }
        }
        copy_in(tail, values);
        tail_.store(tail + values.size(), std::memory_order_release);
        return true;
    }

    // [consumer thread] Fills all of `out` with the oldest elements, or takes nothing when fewer
    // are available.
    bool read_all(std::span<T> out) noexcept requires std::is_trivially_copyable_v<T> {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (cached_tail_ - head < out.size()) {
            cached_tail_ = tail_.load(std::memory_order_acquire);
            if (cached_tail_ - head < out.size()) {
                return false;
            }
        }
        copy_out(head, out);
        head_.store(head + out.size(), std::memory_order_release);
        return true;
    }

    // [any thread] Elements the consumer can take now (exact on the consumer's thread, a lower
    // bound elsewhere).
    std::size_t readable() const noexcept {
        return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
    }
    // [any thread] Room the producer has now (exact on the producer's thread, a lower bound
    // elsewhere).
    std::size_t writable() const noexcept {
        const std::size_t head = head_.load(std::memory_order_acquire);
        return capacity_ - (tail_.load(std::memory_order_acquire) - head);
    }

  private:
    struct Slot {
        alignas(T) std::byte bytes[sizeof(T)];
    };
    static constexpr std::size_t kCacheLine = 64;

    T* element(std::size_t position) const noexcept {
        return std::launder(reinterpret_cast<T*>(slots_[position & mask_].bytes));
    }

    // Block copies touch the storage in at most two pieces: up to the end of the storage, then
    // from its start.
    void copy_in(std::size_t position, std::span<const T> values) noexcept {
        if (values.empty()) {
            return;  // an empty span may carry a null pointer, which memcpy must not see
        }
        const std::size_t start = position & mask_;
        const std::size_t first = std::min(values.size(), mask_ + 1 - start);
        std::memcpy(static_cast<void*>(slots_ + start), values.data(), first * sizeof(T));
        std::memcpy(static_cast<void*>(slots_), values.data() + first,
                    (values.size() - first) * sizeof(T));
    }
    void copy_out(std::size_t position, std::span<T> out) const noexcept {
        if (out.empty()) {
            return;
        }
        const std::size_t start = position & mask_;
        const std::size_t first = std::min(out.size(), mask_ + 1 - start);
        std::memcpy(static_cast<void*>(out.data()), slots_ + start, first * sizeof(T));
        std::memcpy(static_cast<void*>(out.data() + first), slots_,
                    (out.size() - first) * sizeof(T));
    }

    const std::size_t capacity_;
    const std::size_t mask_;
    Slot* const slots_;

    // Positions count every element ever pushed or popped; only their low bits address a slot.
    alignas(kCacheLine) std::atomic<std::size_t> head_{0};
    std::size_t cached_tail_ = 0;  // consumer's copy of tail_
    alignas(kCacheLine) std::atomic<std::size_t> tail_{0};
    std::size_t cached_head_ = 0;  // producer's copy of head_
};

}  // namespace qm
