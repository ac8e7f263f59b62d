#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include <quillmarsh/audio-engine/engine.hpp>

#include "lane_slot.hpp"

namespace qm::engine {

void Engine::apply_command(EngineCommand command) noexcept {
    std::visit(
        [this](auto&& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, InstallLane>) {
                install_lane(std::move(c.chain), c.lane);
            } else if constexpr (std::is_same_v<C, RemoveLane>) {
                remove_lane(c.lane);
            } else if constexpr (std::is_same_v<C, SetParam>) {
                if (const auto index = find_lane(c.lane)) {
                    audio::EffectChain* chain = (*slots_)[*index].chain.get();
                    if (chain != nullptr && chain->size() > c.position) {
                        (*chain)[c.position].set_param(c.index, c.value);
                    }
                }
            } else if constexpr (std::is_same_v<C, SetActiveLane>) {
                schedule(c.when, TimedAction::set_active_lane(c.lane, c.token));
            } else if constexpr (std::is_same_v<C, ClearActiveIfToken>) {
                schedule(c.when, TimedAction::clear_active_if_token(c.token));
            } else if constexpr (std::is_same_v<C, SetPreviewLane>) {
                pending_preview_.reset();
                const auto index = c.lane ? find_lane(*c.lane) : std::nullopt;
                if (index) {
                    activate(*index);
                }
                preview_ = index;
            } else if constexpr (std::is_same_v<C, PlaySound>) {
                schedule(c.when, TimedAction::play_sound(c.sound, c.volume));
            } else if constexpr (std::is_same_v<C, LoadSound>) {
                collect_samples(sampler_.load(c.id, std::move(c.samples)));
            } else if constexpr (std::is_same_v<C, UnloadSound>) {
                collect_samples(sampler_.unload(c.id));
            } else if constexpr (std::is_same_v<C, SetMuted>) {
                mute_.glide_to(c.muted ? 0.0f : 1.0f, lengths_.mute);
            } else if constexpr (std::is_same_v<C, SetOutputGain>) {
                if (!std::isfinite(c.gain)) {
                    return;
                }
                const float gain = std::max(c.gain, 0.0f);
                if (c.output == Output::Main) {
                    main_gain_.glide_to(gain, lengths_.gain);
                } else if (c.output == Output::Preview) {
                    preview_gain_.glide_to(gain, lengths_.gain);
                }
            } else if constexpr (std::is_same_v<C, SetInputGainDb>) {
                // A finite level so large that its gain overflows is refused like a non-finite
                // one: an infinite gain would turn silence into NaN on the outputs.
                const float gain = std::pow(10.0f, c.db / 20.0f);
                if (std::isfinite(c.db) && std::isfinite(gain)) {
                    input_gain_.glide_to(gain, lengths_.gain);
                }
            } else if constexpr (std::is_same_v<C, SetMainChain>) {
                if (c.chain) {
                    c.chain->reset_all();
                    c.chain->set_active_all(true);
                }
                if (main_chain_) {
                    main_chain_->set_active_all(false);
                }
                collect_chain(std::exchange(main_chain_, std::move(c.chain)));
            } else if constexpr (std::is_same_v<C, ClearMainChain>) {
                if (main_chain_) {
                    main_chain_->set_active_all(false);
                }
                collect_chain(std::move(main_chain_));
            } else {
                static_assert(std::is_same_v<C, Nop>);
            }
        },
        std::move(command));
}

void Engine::install_lane(std::unique_ptr<audio::EffectChain> chain, LaneId lane) noexcept {
    const std::optional<SlotIndex> free = free_slot();
    const std::optional<SlotIndex> found = find_lane(lane);
    Slots& slots = *slots_;

    if (found && !slots[*found].playing) {
        // An idle lane or one in its tail takes the new chain; the tail is cut.
        LaneSlot& slot = slots[*found];
        slot.tail_remaining = 0;
        collect_chain(std::exchange(slot.chain, std::move(chain)));
        return;
    }
    if (found && !free) {
        // No slot to fade over into: swap in place, keep fades and roles, and hold the fades
        // for the new chain's latency.
        LaneSlot& slot = slots[*found];
        if (chain) {
            chain->reset_all();
            chain->set_active_all(true);
        }
        slot.latency_remaining = chain ? chain->latency() : 0;
        collect_chain(std::exchange(slot.chain, std::move(chain)));
        return;
    }
    if (found) {
        // The playing lane fades out in its old slot while the new chain takes over its roles
        // in a free one.
        LaneSlot& old = slots[*found];
        LaneSlot& fresh = slots[*free];
        old.removing = true;
        fresh.clear();
        fresh.lane = lane;
        fresh.occupied = true;
        fresh.chain = std::move(chain);
        if (active_ == found) {
            activate(*free);
            active_ = free;
        }
        if (preview_ == found) {
            activate(*free);
            preview_ = free;
        }
        return;
    }
    if (!free || live_lanes() >= kMaxLiveLanes) {
        collect_chain(std::move(chain));
        post(EngineEvent::lane_failed(lane));
        return;
    }
    LaneSlot& fresh = slots[*free];
    fresh.clear();
    fresh.lane = lane;
    fresh.occupied = true;
    fresh.chain = std::move(chain);
    if (pending_active_ == lane) {
        pending_active_.reset();
        activate(*free);
        active_ = free;
    }
    if (pending_preview_ == lane) {
        pending_preview_.reset();
        activate(*free);
        preview_ = free;
    }
}

void Engine::remove_lane(LaneId lane) noexcept {
    if (pending_active_ == lane) {
        pending_active_.reset();
    }
    if (pending_preview_ == lane) {
        pending_preview_.reset();
    }
    const std::optional<SlotIndex> found = find_lane(lane);
    if (!found) {
        return;
    }
    if (active_ == found) {
        active_.reset();
        set_status_lane(std::nullopt, token_);
    }
    if (preview_ == found) {
        preview_.reset();
    }
    LaneSlot& slot = (*slots_)[*found];
    if (slot.playing) {
        slot.removing = true;  // fades out; render frees the slot when both fades reach 0
    } else {
        collect_chain(std::move(slot.chain));
        slot.clear();
    }
}

void Engine::schedule(When when, const TimedAction& action) noexcept {
    if (!when.position || *when.position <= position_) {
        run_timed_action(action);
    } else if (schedule_.full()) {
        post(EngineEvent::schedule_full(action.refused_token()));
    } else {
        schedule_.insert(*when.position, action);
    }
}

void Engine::clear_active_lane(std::uint64_t token) noexcept {
    pending_active_.reset();
    active_.reset();
    set_status_lane(std::nullopt, token);
    post(EngineEvent::active_lane_cleared(position_, token));
}

void Engine::run_timed_action(const TimedAction& action) noexcept {
    switch (action.kind) {
        case TimedAction::Kind::ClearActiveLane:
            token_ = action.token;
            clear_active_lane(action.token);
            break;
        case TimedAction::Kind::SetActiveLane:
            token_ = action.token;
            pending_active_.reset();
            if (const auto found = find_lane(action.lane)) {
                activate(*found);
                active_ = found;
                set_status_lane(action.lane, action.token);
                post(EngineEvent::active_lane_started(
                    action.lane, position_ + (*slots_)[*found].latency_remaining, action.token));
            } else {
                active_.reset();
                set_status_lane(std::nullopt, action.token);
                post(EngineEvent::active_lane_missing(action.token, action.lane));
            }
            break;
        case TimedAction::Kind::ClearActiveIfToken:
            if (action.token == token_ && (active_ || pending_active_)) {
                clear_active_lane(action.token);
            }
            break;
        case TimedAction::Kind::PlaySound:
            collect_samples(sampler_.play(action.sound, action.volume));
            break;
    }
}

}  // namespace qm::engine
