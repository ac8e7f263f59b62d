// The realtime channel's frames: the link's liveness, the server clock offset, viewer votes, and
// reloads when the configuration or the library changed elsewhere. Only votes are read from a
// payload; every other change is fetched again from the web API, which stays the one way in for
// the configuration and the library.
#include <algorithm>

#include <quillmarsh/api-records/binding.hpp>
#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/json/json_writer.hpp>

#include "time_math.hpp"
#include "update_steps.hpp"

namespace qm::core {
namespace {

constexpr std::uint64_t heartbeat_allowance = 2'000;  // ms of silence allowed per promised second

void keep_alive(CoreState& state, const Now& now) noexcept {
    // During Backoff the same field holds the moment to reconnect, so writing the current time
    // there would cut the wait short.
    if (state.realtime_link == RealtimeLinkState::Connected) {
        state.realtime_last_frame_at = now.mono_ms;
    }
}

void on_hello(CoreState& state, const api::RealtimeHello& hello, const Now& now,
              Commands& commands) {
    // A late hello cannot revive a link that is stopped or waiting to retry, but the clock offset
    // below is updated in any state.
    if (state.realtime_link == RealtimeLinkState::Connecting ||
        state.realtime_link == RealtimeLinkState::Connected) {
        state.realtime_link = RealtimeLinkState::Connected;
        state.realtime_last_frame_at = now.mono_ms;
        // A promise of 15 seconds gives 30,000 ms. Zero is raised to 1, since a timeout of 0 would
        // make tick_realtime_link drop the link at its next check.
        state.realtime_timeout_ms =
            std::max<std::uint64_t>(1, hello.heartbeat_seconds) * heartbeat_allowance;
        state.realtime_attempts = 0;
        // Read before the flag is set, or the first hello would look like a reconnect.
        const bool reconnected = state.realtime_was_connected;
        state.realtime_was_connected = true;
        // Events may have been missed while the link was down; the first hello of a session
        // needs nothing, the channel was loaded at sign-in.
        if (reconnected && state.signed_in()) {
            load_channel(state, now, commands);
        }
    }
    // Local time minus server time: 10,500 here against 10,000 there gives 500, which apply_vote
    // adds to bring server times onto the local clock.
    state.countdowns.offset_ms = saturating_sub(now.unix_ms(), unix_ms_of(hello.server_time));
}

void on_event(CoreState& state, api::RealtimeEventFrame event, const Now& now, Commands& commands) {
    keep_alive(state, now);
    const SessionState* session = state.session();
    switch (event.topic) {
        case api::RealtimeTopic::Vote: {
            // The payload is written back to JSON text and decoded as a vote. One that does not
            // decode is dropped, though its frame has already counted as a sign of life.
            auto vote = api::decode_document<api::VoteWithVoterDto>(write_canonical(event.payload));
            if (!vote) {
                return;
            }
            if (state.channel_configuration) {
                state.channel_configuration->last_vote = *vote;
            }
            apply_vote(state, *vote, now, true, commands);
            return;
        }
        case api::RealtimeTopic::BroadcastConfiguration:
            if (session != nullptr) {
                // While no configuration is held, this flag also makes manual_activation_allowed
                // refuse Play and Stop.
                state.channel_loading = true;
                commands.push_back(cmd::Api{
                    api_req::ChannelConfiguration{.channel_id = session->session.subject}});
            }
            return;
        case api::RealtimeTopic::AddUpdateVoice:
        case api::RealtimeTopic::DeleteVoice:
            if (session != nullptr) {
                // Added, changed and deleted effects all lead to the same full reload of the list.
                state.library_loading = true;
                commands.push_back(
                    cmd::Api{api_req::ListVoiceEffects{.channel_id = session->session.subject}});
            }
            return;
    }
}

}  // namespace

void on_realtime(CoreState& state, api::RealtimeFrame frame, const Now& now, Commands& commands) {
    std::visit(
        [&](auto&& f) {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, api::RealtimeHello>) {
                on_hello(state, f, now, commands);
            } else if constexpr (std::is_same_v<F, api::RealtimeEventFrame>) {
                on_event(state, std::move(f), now, commands);
            } else if constexpr (std::is_same_v<F, api::RealtimePing>) {
                keep_alive(state, now);
            } else {
                // Any remaining frame type keeps the link alive and, when signed in, reloads the
                // channel.
                keep_alive(state, now);
                if (state.signed_in()) {
                    load_channel(state, now, commands);
                }
            }
        },
        std::move(frame));
}

// Updates the shared cooldown, then the effect's own countdowns, and last the playback. A vote
// that can't play (no effect, one not in the library, voting off) is remembered so it won't start
// later. If the library or the configuration is not loaded yet, it returns without remembering the
// vote, so the same vote can still be applied afterwards.
void apply_vote(CoreState& state, const api::VoteWithVoterDto& vote, const Now& now, bool announce,
                Commands& commands) {
    const std::string& vote_id = vote.vote.id;
    if (!vote.vote.voice_effect_id) {
        state.playback.remember_vote(vote_id);
        return;
    }
    const std::string& effect_id = *vote.vote.voice_effect_id;
    const std::int64_t voted_at = unix_ms_of(vote.vote.created_at);
    const std::int64_t now_ms = now.unix_ms();
    domain::Countdowns& countdowns = state.countdowns;

    const auto& configuration = state.channel_configuration;
    if (configuration && configuration->fields) {
        const std::int64_t cooldown_ms = configuration->fields->cooldown_ms;
        // A vote at 1,000 with a 5,000 ms cooldown and an offset of 200 ends at 6,200 local time.
        // The additions saturate, so extreme values cannot overflow.
        const std::int64_t end =
            saturating_add(saturating_add(voted_at, cooldown_ms), countdowns.offset_ms);
        countdowns.current.duration_ms = cooldown_ms;
        if (now_ms < end) {
            countdowns.current.ends_at_ms = end;
        } else {
            // For a vote whose cooldown is already over, the old end and progress are cleared so
            // they do not linger.
            countdowns.current.ends_at_ms.reset();
            countdowns.current.progress = 0.0f;
        }
        countdowns.running = true;
    }

    if (!state.library) {
        return;
    }
    const auto record =
        std::find_if(state.library->begin(), state.library->end(),
                     [&](const api::VoiceEffectDto& e) { return e.id == effect_id; });
    if (record == state.library->end()) {
        state.playback.remember_vote(vote_id);
        return;
    }
    countdowns.start(effect_id, record->duration_ms, record->cooldown_ms, voted_at, now_ms);

    if (!configuration) {
        return;
    }
    if (!configuration->fields || !configuration->fields->voting_is_enabled) {
        // The cards still show the effect's play time and cooldown.
        state.playback.remember_vote(vote_id);
        return;
    }
    // Stays 0 when the play time is over, and activate_for_vote then only remembers the vote. An
    // end at 8,000 seen at 6,500 leaves 1,500 ms.
    std::uint64_t remaining_ms = 0;
    const auto pair = countdowns.by_effect.find(effect_id);
    if (pair != countdowns.by_effect.end() && pair->second.first.ends_at_ms &&
        *pair->second.first.ends_at_ms >= now_ms) {
        remaining_ms =
            static_cast<std::uint64_t>(saturating_sub(*pair->second.first.ends_at_ms, now_ms));
    }
    // The time left is passed as a length because the end above is wall-clock time, while the
    // pick's end is kept on the monotonic clock.
    push_audio_commands(
        state,
        state.playback.activate_for_vote(vote_id, effect_id, remaining_ms, now.mono_ms, announce),
        commands);
}

}  // namespace qm::core
