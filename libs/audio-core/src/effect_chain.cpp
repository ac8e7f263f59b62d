/*
 * Holds effects in processing order, the first kInline in an inline array and later ones in a heap
 * vector, and applies queries and commands across the chain. size_ counts both stores together.
 */
#include <quillmarsh/audio-core/effect_chain.hpp>
#include <quillmarsh/base/numeric.hpp>

namespace qm::audio {

void EffectChain::push_back(std::unique_ptr<Effect> effect) {
    if (size_ < kInline) {
        inline_[size_] = std::move(effect);
    } else {
        heap_.push_back(std::move(effect));
    }
    ++size_;
}

void EffectChain::set_active_all(bool active) {
    for_each([active](Effect& effect) { effect.set_active(active); });
}

void EffectChain::reset_all() {
    for_each([](Effect& effect) { effect.reset(); });
}

std::uint32_t EffectChain::latency() const {
    std::uint32_t total = 0;
    // Saturating addition keeps the sum at the largest 32-bit value instead of wrapping round to a
    // small latency.
    for_each([&](const Effect& effect) { total = saturating_add(total, effect.latency()); });
    return total;
}

std::uint32_t EffectChain::tail() const {
    std::uint32_t total = 0;
    for_each([&](const Effect& effect) { total = saturating_add(total, effect.tail()); });
    return total;
}

std::vector<StatusHandle> EffectChain::status_handles() const {
    constexpr std::size_t kPositions = 256;  // positions travel as 8-bit values
    std::vector<StatusHandle> handles;
    // Stopping at position 255 keeps the cast below lossless; effects further along get no handle.
    for (std::size_t i = 0; i < size_ && i < kPositions; ++i) {
        if (auto status = (*this)[i].shared_status()) {
            if (handles.empty()) {
                handles.reserve(4);
            }
            handles.push_back({static_cast<std::uint8_t>(i), std::move(status)});
        }
    }
    return handles;
}

}  // namespace qm::audio
