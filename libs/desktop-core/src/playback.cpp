/*
 * Decides which effect should play and returns the audio command that makes the engine follow; the
 * caller has to send it. Each activation takes a new token, so a report about an earlier choice
 * can be recognised and ignored. A viewer's vote adds chat_pick, which holds the end time that
 * expire_pick acts on. An activation whose effect is not built yet is parked in waiting and sent
 * again, with the same token, once the build is reported.
 */
#include <algorithm>

#include <quillmarsh/desktop-core/playback.hpp>

#include "time_math.hpp"

namespace qm::core {
namespace {

namespace a = domain::audio_cmd;

bool selected_is(const std::optional<std::string>& selected, std::string_view effect) noexcept {
    return selected && *selected == effect;
}

}  // namespace

// An empty selection is an activation too and takes its own token. The pick and the parked
// activation belong to the choice being replaced, so both are cleared here.
std::optional<PlaybackChange> Playback::activate(std::optional<std::string> selection,
                                                 std::optional<std::uint64_t> duration_ms,
                                                 PlaybackReason reason) {
    ++next_token;
    selected = selection;
    chat_pick.reset();
    waiting.reset();
    return PlaybackChange{
        .command =
            a::Activate{
                .token = next_token, .effect = std::move(selection), .duration_ms = duration_ms},
        .reason = reason,
    };
}

// With nothing selected there is no command to send, but leftover bookkeeping is still cleared.
std::optional<PlaybackChange> Playback::stop(PlaybackReason reason) {
    if (selected) {
        return activate(std::nullopt, std::nullopt, reason);
    }
    chat_pick.reset();
    waiting.reset();
    return std::nullopt;
}

std::optional<PlaybackChange> Playback::activate_for_vote(std::string_view vote_id,
                                                          std::string_view effect,
                                                          std::uint64_t remaining_ms,
                                                          std::uint64_t now_ms, bool announce) {
    if (knows_vote(vote_id)) {
        return std::nullopt;
    }
    // Remembered before the time check, so a vote that arrives with no time left is not taken up
    // by a later delivery.
    remember_vote(vote_id);
    if (remaining_ms == 0) {
        return std::nullopt;
    }
    // Worked out before activate overwrites the selection. VoteQuiet and VoteRepeated lead to no
    // sound in push_audio_commands.
    PlaybackReason reason = PlaybackReason::VoteQuiet;
    if (announce) {
        if (!selected) {
            reason = PlaybackReason::VoteStarted;
        } else {
            reason =
                *selected == effect ? PlaybackReason::VoteRepeated : PlaybackReason::VoteSwitched;
        }
    }
    const std::uint64_t until = later(now_ms, remaining_ms);
    auto change = activate(std::string(effect), remaining_ms, reason);
    // Must follow activate, which clears chat_pick and advances next_token to the value stored
    // here.
    chat_pick = ChatPick{.vote_id = std::string(vote_id),
                         .effect = std::string(effect),
                         .token = next_token,
                         .until = until};
    return change;
}

bool Playback::knows_vote(std::string_view vote_id) const noexcept {
    return std::find(recent_vote_ids.begin(), recent_vote_ids.end(), vote_id) !=
           recent_vote_ids.end();
}

void Playback::remember_vote(std::string_view vote_id) {
    if (knows_vote(vote_id)) {
        return;
    }
    // The oldest id makes room for the new one; a vote whose id has dropped out would count as new
    // again.
    if (recent_vote_ids.size() >= max_recent_votes) {
        recent_vote_ids.pop_front();
    }
    recent_vote_ids.emplace_back(vote_id);
}

std::optional<PlaybackChange> Playback::expire_pick(std::uint64_t now_ms) {
    if (!chat_pick || now_ms < chat_pick->until) {
        return std::nullopt;
    }
    const std::uint64_t token = chat_pick->token;
    chat_pick.reset();
    if (waiting && waiting->token == token) {
        waiting.reset();
    }
    // The selection is cleared only while the pick is still the latest activation. The Stop
    // carries the pick's own token, and no new one is taken.
    if (token == next_token) {
        selected.reset();
    }
    return PlaybackChange{.command = a::Stop{.token = token},
                          .reason = PlaybackReason::PickExpired};
}

// A report about an older token or another effect is ignored. The deadline of 0 has no meaning
// when timed is false.
void Playback::on_lane_missing(std::string_view effect, std::uint64_t token) {
    if (token != next_token || !selected_is(selected, effect)) {
        return;
    }
    const bool timed = chat_pick && chat_pick->token == token;
    waiting = PendingActivation{.timed = timed,
                                .deadline = timed ? chat_pick->until : 0,
                                .effect = std::string(effect),
                                .token = token};
}

std::optional<PlaybackChange> Playback::on_lane_built(std::string_view effect,
                                                      std::uint64_t now_ms) {
    if (!waiting || waiting->effect != effect) {
        return std::nullopt;
    }
    const PendingActivation parked = std::move(*waiting);
    // Cleared before the checks below, so an outdated or expired activation is dropped, not kept
    // for the next build.
    waiting.reset();
    if (parked.token != next_token) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> duration_ms;
    if (parked.timed) {
        if (parked.deadline <= now_ms) {
            return std::nullopt;
        }
        // The build time comes off the play time: a pick that ends at 15,000 and is built at
        // 12,000 plays for 3,000 ms.
        duration_ms = parked.deadline - now_ms;
    }
    // The same activation again: the token is not advanced.
    return PlaybackChange{
        .command =
            a::Activate{
                .token = parked.token, .effect = std::string(effect), .duration_ms = duration_ms},
        .reason = PlaybackReason::ResentOnBuild,
    };
}

std::optional<PlaybackChange> Playback::on_lane_failed(std::string_view effect) {
    if (!waiting || waiting->effect != effect) {
        return std::nullopt;
    }
    const std::uint64_t token = waiting->token;
    waiting.reset();
    // Only a failure of the current choice clears the selection, and that takes a new token.
    if (token == next_token && selected_is(selected, effect)) {
        return activate(std::nullopt, std::nullopt, PlaybackReason::BuildFailed);
    }
    return std::nullopt;
}

std::optional<PlaybackChange> Playback::on_engine_status(const std::optional<std::string>& effect,
                                                         std::uint64_t token, bool selected_ready,
                                                         std::uint64_t now_ms) {
    // A differing token means the engine has not reached the latest command or reports an old one,
    // so only a mismatch under the current token is corrected.
    if (token != next_token || effect == selected) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> duration_ms;
    if (chat_pick && chat_pick->token == token) {
        if (chat_pick->until <= now_ms) {
            return std::nullopt;  // the pick is over; the mismatch is its end
        }
        duration_ms = chat_pick->until - now_ms;
    }
    // Selecting nothing needs no build, so it can be sent at once. Otherwise an effect that is not
    // ready is parked below for on_lane_built.
    if (!selected || selected_ready) {
        waiting.reset();
        return PlaybackChange{
            .command = a::Activate{.token = token, .effect = selected, .duration_ms = duration_ms},
            .reason = PlaybackReason::EngineResync,
        };
    }
    waiting = PendingActivation{.timed = duration_ms.has_value(),
                                .deadline = duration_ms ? chat_pick->until : 0,
                                .effect = *selected,
                                .token = token};
    return std::nullopt;
}

// Sends only the rest of a running pick's time, so that it still ends on schedule; an activation
// without a time limit needs nothing here.
std::optional<PlaybackChange> Playback::on_engine_restarted(std::uint64_t now_ms) const {
    if (!chat_pick || chat_pick->token != next_token || chat_pick->until <= now_ms) {
        return std::nullopt;
    }
    return PlaybackChange{
        .command = a::StopAfter{.token = next_token, .delay_ms = chat_pick->until - now_ms},
        .reason = PlaybackReason::EngineResync,
    };
}

std::optional<PlaybackChange> Playback::forget_effect(std::string_view effect) {
    // Dropped first, so a build that finishes later cannot bring the removed effect back.
    if (waiting && waiting->effect == effect) {
        waiting.reset();
    }
    if (selected_is(selected, effect)) {
        return stop(PlaybackReason::EffectRemoved);
    }
    if (chat_pick && chat_pick->effect == effect) {
        chat_pick.reset();
    }
    return std::nullopt;
}

}  // namespace qm::core
