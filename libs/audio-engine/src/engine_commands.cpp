/*
 * Carries out the commands taken from the ring. apply_command dispatches on the command's type:
 * those with a `when` go through schedule, which runs them at once or stores them until their
 * position, and the rest act immediately. Lane commands change the slot table and the active and
 * preview roles; a role is a slot index or, after a reconfiguration, the pending id of a lane not
 * yet reinstalled. Chains and samples that are replaced or refused are passed to the collector,
 * since the audio thread must not free them.
 */
#include <algorithm>
#include <cmath>
#include <limits>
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
                set_lane_param(c);
            } else if constexpr (std::is_same_v<C, SetActiveLane>) {
                schedule(c.when, TimedAction::set_active_lane(c.lane, c.token));
            } else if constexpr (std::is_same_v<C, ClearActiveIfToken>) {
                schedule(c.when, TimedAction::clear_active_if_token(c.token));
            } else if constexpr (std::is_same_v<C, SetPreviewLane>) {
                set_preview_lane(c.lane);
            } else if constexpr (std::is_same_v<C, PlaySound>) {
                schedule(c.when, TimedAction::play_sound(c.sound, c.volume));
            } else if constexpr (std::is_same_v<C, LoadSound>) {
                collect_samples(sampler_.load(c.id, std::move(c.samples)));
            } else if constexpr (std::is_same_v<C, UnloadSound>) {
                collect_samples(sampler_.unload(c.id));
            } else if constexpr (std::is_same_v<C, SetMuted>) {
                mute_.glide_to(c.muted ? 0.0f : 1.0f, lengths_.mute);
            } else if constexpr (std::is_same_v<C, SetOutputGain>) {
                set_output_gain(c.output, c.gain);
            } else if constexpr (std::is_same_v<C, SetInputGainDb>) {
                set_input_gain_db(c.db);
            } else if constexpr (std::is_same_v<C, SetMainChain>) {
                replace_main_chain(std::move(c.chain));
            } else if constexpr (std::is_same_v<C, ClearMainChain>) {
                replace_main_chain(nullptr);
            } else {
                // Makes a new command type without a branch of its own a compile error, not a
                // silently ignored command.
                static_assert(std::is_same_v<C, Nop>);
            }
        },
        std::move(command));
}

void Engine::set_lane_param(const SetParam& command) noexcept {
    // A value for an unknown lane, a lane without a chain or a position past the chain's end is
    // ignored: it may arrive after its lane was removed.
    if (const auto index = find_lane(command.lane)) {
        audio::EffectChain* chain = (*slots_)[*index].chain.get();
        if (chain != nullptr && chain->size() > command.position) {
            (*chain)[command.position].set_param(command.index, command.value);
        }
    }
}

void Engine::set_preview_lane(std::optional<LaneId> lane) noexcept {
    // An explicit choice overrides a role remembered by reconfigure; otherwise a later install of
    // the remembered lane would take the preview back.
    pending_preview_.reset();
    const auto index = lane ? find_lane(*lane) : std::nullopt;
    if (index) {
        activate(*index);
    }
    // An unknown lane leaves the preview empty. Only the role moves here; the slot of the former
    // preview lane is not touched.
    preview_ = index;
}

void Engine::set_output_gain(Output output, float gain) noexcept {
    // NaN or infinity keeps the current gain, while a negative value counts as 0: -0.5 glides to
    // silence.
    if (!std::isfinite(gain)) {
        return;
    }
    const float linear = std::max(gain, 0.0f);
    if (output == Output::Main) {
        main_gain_.glide_to(linear, lengths_.gain);
    } else if (output == Output::Preview) {
        preview_gain_.glide_to(linear, lengths_.gain);
    }
}

void Engine::set_input_gain_db(float db) noexcept {
    // A level whose gain could overflow the mix is refused like a non-finite one: the dry voice
    // and every live lane may each carry a full-scale input times the gain, and their sum must
    // stay finite (an infinite gain would even turn silence into NaN).
    constexpr float kMaxInputGain =
        std::numeric_limits<float>::max() / static_cast<float>(kMaxLiveLanes + 1);
    // Each 20 dB is a factor of 10: 0 dB gives 1, -20 dB gives 0.1 and 6 dB about 1.995.
    const float gain = std::pow(10.0f, db / 20.0f);
    // The level itself is tested too, because minus infinity gives a gain of 0, which would pass
    // the limit.
    if (std::isfinite(db) && gain <= kMaxInputGain) {
        input_gain_.glide_to(gain, lengths_.gain);
    }
}

// A new main chain (or none) takes over at once; the old one is deactivated and given away.
void Engine::replace_main_chain(std::unique_ptr<audio::EffectChain> chain) noexcept {
    if (chain) {
        chain->reset_all();
        chain->set_active_all(true);
    }
    if (main_chain_) {
        main_chain_->set_active_all(false);
    }
    // The exchange stores the new chain and yields the old one in a single step; for
    // ClearMainChain that leaves main_chain_ empty.
    collect_chain(std::exchange(main_chain_, std::move(chain)));
}

void Engine::install_lane(std::unique_ptr<audio::EffectChain> chain, LaneId lane) noexcept {
    // The outcome depends on whether the lane has a live slot, whether that slot is playing and
    // whether another slot is free. The cases below are tested in that order and each returns, so
    // the code after them deals only with a lane that has no live slot.
    const std::optional<SlotIndex> free = free_slot();
    const std::optional<SlotIndex> found = find_lane(lane);
    Slots& slots = *slots_;

    if (found && !slots[*found].playing()) {
        // An idle lane or one in its tail takes the new chain; the tail is cut.
        LaneSlot& slot = slots[*found];
        slot.cut_tail();
        // The chain is stored as it came: activate resets it and switches it on once the lane gets
        // a role.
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
        // Takes the old slot out of the live lanes, so that find_lane answers with the fresh slot
        // although both carry the same id.
        old.start_removal();
        fresh.occupy(lane, std::move(chain));
        // A lane can still be playing without a role while it fades out; its new chain then stays
        // idle in the fresh slot.
        if (active_ == found) {
            activate(*free);
            active_ = free;
        }
        // When the lane has both roles, this second activate finds the slot already playing and
        // changes nothing.
        if (preview_ == found) {
            activate(*free);
            preview_ = free;
        }
        return;
    }
    // Two separate limits: a slot that is fading out is not free, yet it does not count as a live
    // lane. A refused chain goes to the collector, and an event names the lane.
    if (!free || live_lanes() >= kMaxLiveLanes) {
        collect_chain(std::move(chain));
        post(EngineEvent::lane_failed(lane));
        return;
    }
    LaneSlot& fresh = slots[*free];
    fresh.occupy(lane, std::move(chain));
    // Takes back a role saved by reconfigure. The published lane and token need no update, as
    // reconfigure left them standing.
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
    // Pending roles go first, because such a lane may have no slot yet and the search below would
    // return early. Left in place, they would give the role to a later install of the same id.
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
        // The token stays as it was, since a removal carries none of its own.
        set_status_lane(std::nullopt, token_);
    }
    if (preview_ == found) {
        preview_.reset();
    }
    LaneSlot& slot = (*slots_)[*found];
    if (slot.playing()) {
        slot.start_removal();  // fades out; render frees the slot when both fades reach 0
    } else {
        // The chain is moved out before the slot is cleared, so that the collector frees it.
        collect_chain(std::move(slot.chain));
        slot.clear();
    }
}

void Engine::schedule(When when, const TimedAction& action) noexcept {
    // At position 1000, an action for 900 or 1000 runs now and one for 1001 waits. With a full
    // schedule the action is dropped, and the event carries its refused token.
    if (!when.position || *when.position <= position_) {
        run_timed_action(action);
    } else if (schedule_.full()) {
        post(EngineEvent::schedule_full(action.refused_token()));
    } else {
        schedule_.insert(*when.position, action);
    }
}

void Engine::clear_active_lane(std::uint64_t token) noexcept {
    // Both callers make sure beforehand that token_ equals `token`: one assigns it, the other
    // compares it.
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
            // Taken over even when the lane turns out to be missing, so that a ClearActiveIfToken
            // for an earlier switch no longer matches.
            token_ = action.token;
            pending_active_.reset();
            if (const auto found = find_lane(action.lane)) {
                activate(*found);
                active_ = found;
                set_status_lane(action.lane, action.token);
                // Reports where the lane's own signal begins, after its chain's latency: a chain
                // with latency 480 activated at position 48000 gives 48480.
                post(EngineEvent::active_lane_started(
                    action.lane, position_ + (*slots_)[*found].latency_remaining, action.token));
            } else {
                active_.reset();
                set_status_lane(std::nullopt, action.token);
                post(EngineEvent::active_lane_missing(action.token, action.lane));
            }
            break;
        case TimedAction::Kind::ClearActiveIfToken:
            // A clear meant for token 6 does nothing once a switch with token 7 has run. Without
            // an active or pending lane there is nothing to clear, and no event is posted.
            if (action.token == token_ && (active_ || pending_active_)) {
                clear_active_lane(action.token);
            }
            break;
        case TimedAction::Kind::PlaySound:
            // What comes back is the sound reference of a stolen voice, or nothing.
            collect_samples(sampler_.play(action.sound, action.volume));
            break;
    }
}

}  // namespace qm::engine
