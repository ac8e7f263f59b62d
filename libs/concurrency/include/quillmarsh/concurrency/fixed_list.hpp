#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace qm {

// A list with a fixed capacity and no allocation. Removal moves elements out rather than
// destroying them in place, so a list of owning pointers never frees on removal: the caller
// receives what was removed and decides where it goes. A full list hands a rejected element
// back the same way, so nothing is ever destroyed behind the caller's back.
//
//     FixedList<std::unique_ptr<Chain>, 16> pending;
//     if (auto rejected = pending.push_back(std::move(chain))) {
//         leak(std::move(*rejected));  // still owned here: never freed on this thread
//     }
template <class T, std::size_t N>
class FixedList {
  public:
    static constexpr std::size_t capacity() noexcept { return N; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    bool full() const noexcept { return size_ == N; }

    T& operator[](std::size_t i) noexcept { return items_[i]; }
    const T& operator[](std::size_t i) const noexcept { return items_[i]; }
    T& back() noexcept { return items_[size_ - 1]; }
    T* begin() noexcept { return items_.data(); }
    T* end() noexcept { return items_.data() + size_; }
    const T* begin() const noexcept { return items_.data(); }
    const T* end() const noexcept { return items_.data() + size_; }

    // Appends `value` when there is room and returns nothing; a full list returns `value`
    // itself, moved into the result, so the caller keeps ownership of what was refused.
    [[nodiscard]] std::optional<T> push_back(T&& value) noexcept {
        if (full()) {
            return std::optional<T>(std::move(value));
        }
        items_[size_++] = std::move(value);
        return std::nullopt;
    }

    // Inserts at `i`, moving later elements up by one; the list must not be full.
    void insert(std::size_t i, T&& value) noexcept {
        for (std::size_t k = size_; k > i; --k) {
            items_[k] = std::move(items_[k - 1]);
        }
        items_[i] = std::move(value);
        ++size_;
    }

    // Removes element `i` and moves the last element into its place.
    T take_swap(std::size_t i) noexcept {
        T out = std::move(items_[i]);
        --size_;
        if (i != size_) {
            items_[i] = std::move(items_[size_]);
        }
        return out;
    }

    // Removes element `i` and keeps the order of the others.
    T take_ordered(std::size_t i) noexcept {
        T out = std::move(items_[i]);
        for (std::size_t k = i + 1; k < size_; ++k) {
            items_[k - 1] = std::move(items_[k]);
        }
        --size_;
        return out;
    }

    T take_back() noexcept { return std::move(items_[--size_]); }

    // Destroys every element on the calling thread.
    void clear() {
        for (std::size_t i = 0; i < size_; ++i) {
            items_[i] = T{};
        }
        size_ = 0;
    }

  private:
    std::array<T, N> items_{};
    std::size_t size_ = 0;
};

}  // namespace qm
