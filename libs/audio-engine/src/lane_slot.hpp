#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <quillmarsh/audio-core/effect_chain.hpp>
#include <quillmarsh/audio-engine/engine.hpp>

namespace qm::engine {

// What a lane slot is doing. Free: not occupied. Idle: occupied, not playing, no tail.
// Playing: audible or fading. Tail: stopped but still running its chain on the input, unheard.
// Removing: playing, and freed once both fades reach 0.
enum class SlotState : std::uint8_t { Free, Idle, Playing, Tail, Removing };

// One of the engine's lane slots.
struct LaneSlot {
    std::array<float, kMaxSubBlock> buffer{};  // the lane's output for the current sub-block
    std::unique_ptr<audio::EffectChain> chain;
    std::uint32_t main_fade = 0;     // 0 to the crossfade length
    std::uint32_t preview_fade = 0;  // 0 to the crossfade length
    LaneId lane;
    std::uint32_t tail_remaining = 0;     // samples the chain still runs after it stopped
    std::uint32_t latency_remaining = 0;  // samples to wait before the fades may move
    SlotState state = SlotState::Free;

    bool occupied() const noexcept { return state != SlotState::Free; }
    // Occupied and not on its way out: the slot the lane's commands reach.
    bool live() const noexcept { return occupied() && state != SlotState::Removing; }
    // Heard, or fading in or out.
    bool playing() const noexcept {
        return state == SlotState::Playing || state == SlotState::Removing;
    }
    // Runs its chain on the input this sub-block.
    bool runs() const noexcept { return chain && (playing() || state == SlotState::Tail); }

    // A free slot takes `new_lane` with `new_chain`, idle.
    void occupy(LaneId new_lane, std::unique_ptr<audio::EffectChain> new_chain) noexcept {
        clear();
        lane = new_lane;
        chain = std::move(new_chain);
        state = SlotState::Idle;
    }
    // Idle or in its tail: starts playing with closed fades.
    void start_playing() noexcept {
        state = SlotState::Playing;
        tail_remaining = 0;
        main_fade = 0;
        preview_fade = 0;
    }
    // Playing: both fades closed, so it stops and runs out its chain's tail.
    void stop(std::uint32_t tail) noexcept {
        tail_remaining = tail;
        state = tail > 0 ? SlotState::Tail : SlotState::Idle;
    }
    // In its tail: `frames` more of it have run.
    void run_down_tail(std::size_t frames) noexcept {
        tail_remaining =
            tail_remaining > frames ? static_cast<std::uint32_t>(tail_remaining - frames) : 0;
        if (tail_remaining == 0) {
            state = SlotState::Idle;
        }
    }
    // In its tail: the rest is cut.
    void cut_tail() noexcept {
        tail_remaining = 0;
        state = SlotState::Idle;
    }
    // Playing: fades out, then is freed.
    void start_removal() noexcept { state = SlotState::Removing; }

    // Makes the slot free. The chain must have been given away already: nothing is freed here.
    void clear() noexcept {
        main_fade = 0;
        preview_fade = 0;
        lane = {};
        tail_remaining = 0;
        latency_remaining = 0;
        state = SlotState::Free;
    }
};

// Slot indices of the lanes heard in one sub-block, in slot order.
struct Engine::MixList {
    std::array<std::uint8_t, kLaneSlots> slots;
    std::size_t size = 0;
};

struct Engine::Slots {
    std::array<LaneSlot, kLaneSlots> slot;
    LaneSlot& operator[](std::size_t i) noexcept { return slot[i]; }
    const LaneSlot& operator[](std::size_t i) const noexcept { return slot[i]; }
};

}  // namespace qm::engine
