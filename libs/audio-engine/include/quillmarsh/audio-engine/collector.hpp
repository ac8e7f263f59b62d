#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include <quillmarsh/audio-core/effect_chain.hpp>
#include <quillmarsh/audio-engine/engine_types.hpp>
#include <quillmarsh/concurrency/ring_ends.hpp>

namespace qm::engine {

// What the audio thread gives up: a chain it no longer runs, or one reference to a sound's
// samples. It is destroyed by the collector thread, never on the audio thread.
using CollectorItem = std::variant<std::unique_ptr<audio::EffectChain>, SoundSamples>;

// The engine's end of the collector ring, with a stash of 64 items for when the ring is full.
class CollectorProducer {
  public:
    static constexpr std::size_t kStashCapacity = 64;

    explicit CollectorProducer(RingProducer<CollectorItem> ring) : ring_(std::move(ring)) {}
    CollectorProducer(CollectorProducer&&) noexcept = default;
    CollectorProducer& operator=(CollectorProducer&&) noexcept = default;

    // [audio thread] Moves stashed items into the ring, oldest first, while it has room.
    void flush_stash() noexcept {
        while (stashed_ > 0 && ring_.try_push(std::move(stash_[first_]))) {
            first_ = (first_ + 1) % kStashCapacity;
            --stashed_;
        }
    }

    // [audio thread] Takes `item` into the ring, or into the stash while the ring is full or
    // older items wait. False when the stash is full too: `item` is then left with the caller.
    bool offer(CollectorItem& item) noexcept {
        flush_stash();
        if (stashed_ == 0 && ring_.try_push(std::move(item))) {
            return true;
        }
        if (stashed_ == kStashCapacity) {
            return false;
        }
        // NOLINTNEXTLINE(bugprone-use-after-move): a full ring left `item` with us.
        stash_[(first_ + stashed_) % kStashCapacity] = std::move(item);
        ++stashed_;
        return true;
    }

    // [audio thread]
    std::size_t stashed() const noexcept { return stashed_; }

  private:
    RingProducer<CollectorItem> ring_;
    std::array<CollectorItem, kStashCapacity> stash_{};
    std::size_t first_ = 0;
    std::size_t stashed_ = 0;
};

// The collector thread's end of the collector ring.
class CollectorConsumer {
  public:
    explicit CollectorConsumer(RingConsumer<CollectorItem> ring) : ring_(std::move(ring)) {}
    CollectorConsumer(CollectorConsumer&&) noexcept = default;
    CollectorConsumer& operator=(CollectorConsumer&&) noexcept = default;

    // [collector thread] Takes everything the ring holds and destroys it on the calling thread;
    // the number of items.
    std::size_t drain() {
        std::size_t count = 0;
        while (auto item = ring_.try_pop()) {
            ++count;
        }
        return count;
    }

    // [collector thread] The oldest item, for a caller that wants to look at it before it is
    // destroyed.
    std::optional<CollectorItem> try_pop() noexcept { return ring_.try_pop(); }

  private:
    RingConsumer<CollectorItem> ring_;
};

}  // namespace qm::engine
