#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <quillmarsh/audio-core/effect.hpp>

namespace qm::audio {

// One status record of a chain and the member position it belongs to.
struct StatusHandle {
    std::uint8_t position = 0;
    std::shared_ptr<AsyncStatus> status;
};

// The effects of one lane (or of the main chain) in processing order. The first four members
// live inside the chain record, further ones on the heap, so moving a chain never allocates.
// A member's index is its chain position.
class EffectChain {
  public:
    static constexpr std::size_t kInline = 4;

    EffectChain() = default;
    // A chain moved from is empty, so its helpers stay safe to call.
    EffectChain(EffectChain&& other) noexcept
        : inline_(std::move(other.inline_)),
          heap_(std::move(other.heap_)),
          size_(std::exchange(other.size_, 0)) {
        other.heap_.clear();
    }
    EffectChain& operator=(EffectChain&& other) noexcept {
        if (this != &other) {
            inline_ = std::move(other.inline_);
            heap_ = std::move(other.heap_);
            size_ = std::exchange(other.size_, 0);
            other.heap_.clear();
        }
        return *this;
    }

    void push_back(std::unique_ptr<Effect> effect);

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    Effect& operator[](std::size_t position) noexcept {
        return position < kInline ? *inline_[position] : *heap_[position - kInline];
    }
    const Effect& operator[](std::size_t position) const noexcept {
        return position < kInline ? *inline_[position] : *heap_[position - kInline];
    }

    // Calls `f` with every member in order.
    template <class F>
    void for_each(F&& f) {
        for (std::size_t i = 0; i < size_; ++i) {
            f((*this)[i]);
        }
    }
    template <class F>
    void for_each(F&& f) const {
        for (std::size_t i = 0; i < size_; ++i) {
            f((*this)[i]);
        }
    }

    void set_active_all(bool active);
    void reset_all();
    // Sum of the members' latencies, pinned at 4294967295.
    std::uint32_t latency() const;
    // Sum of the members' tails, pinned at 4294967295.
    std::uint32_t tail() const;
    // One handle per member at positions 0 to 255 that shares a status record, in position order.
    std::vector<StatusHandle> status_handles() const;

  private:
    std::array<std::unique_ptr<Effect>, kInline> inline_;
    std::vector<std::unique_ptr<Effect>> heap_;
    std::size_t size_ = 0;
};

}  // namespace qm::audio
