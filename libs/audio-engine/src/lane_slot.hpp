#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <quillmarsh/audio-core/effect_chain.hpp>
#include <quillmarsh/audio-engine/engine.hpp>

namespace qm::engine {

// One of the engine's lane slots. Free: not occupied. Idle: occupied, not playing, no tail.
// Playing: audible or fading. Tail: stopped but still running its chain on the input, unheard.
// Removing: playing, and freed once both fades reach 0.
struct LaneSlot {
    std::array<float, kMaxSubBlock> buffer{};  // the lane's output for the current sub-block
    std::unique_ptr<audio::EffectChain> chain;
    std::uint32_t main_fade = 0;     // 0 to the crossfade length
    std::uint32_t preview_fade = 0;  // 0 to the crossfade length
    LaneId lane;
    std::uint32_t tail_remaining = 0;     // samples the chain still runs after it stopped
    std::uint32_t latency_remaining = 0;  // samples to wait before the fades may move
    bool occupied = false;
    bool removing = false;
    bool playing = false;

    bool live() const noexcept { return occupied && !removing; }

    // Makes the slot free. The chain must have been given away already: nothing is freed here.
    void clear() noexcept {
        main_fade = 0;
        preview_fade = 0;
        lane = {};
        tail_remaining = 0;
        latency_remaining = 0;
        occupied = false;
        removing = false;
        playing = false;
    }
};

struct Engine::Slots {
    std::array<LaneSlot, kLaneSlots> slot;
    LaneSlot& operator[](std::size_t i) noexcept { return slot[i]; }
    const LaneSlot& operator[](std::size_t i) const noexcept { return slot[i]; }
};

}  // namespace qm::engine
