// The playback controller's place in the update: its changes become audio commands, with the
// activation sounds that tell viewers their vote started or ended an effect.
#include <algorithm>

#include "update_steps.hpp"

namespace qm::core {
namespace {

constexpr std::size_t max_recent_effects = 100;
constexpr std::uint8_t vote_start_sound = 0;
constexpr std::uint8_t pick_end_sound = 1;

}  // namespace

void push_audio_commands(CoreState& state, std::optional<PlaybackChange> change,
                         Commands& commands) {
    if (!change) {
        return;
    }
    push_audio(commands, std::move(change->command));
    if (!voting_enabled(state)) {
        return;
    }
    std::optional<std::uint8_t> sound;
    switch (change->reason) {
        case PlaybackReason::VoteStarted:
        case PlaybackReason::VoteSwitched:
            sound = vote_start_sound;
            break;
        case PlaybackReason::PickExpired:
            sound = pick_end_sound;
            break;
        default:
            break;
    }
    if (sound) {
        push_audio(commands,
                   domain::audio_cmd::PlaySound{
                       .sound = *sound, .volume = state.settings.audio.activation_sound_volume});
    }
}

void remember_recent_effect(CoreState& state, std::string_view effect) {
    std::erase(state.recent_effects, effect);
    state.recent_effects.insert(state.recent_effects.begin(), std::string(effect));
    if (state.recent_effects.size() > max_recent_effects) {
        state.recent_effects.resize(max_recent_effects);
    }
}

void expire_chat_pick(CoreState& state, const Now& now, Commands& commands) {
    push_audio_commands(state, state.playback.expire_pick(now.mono_ms), commands);
}

bool manual_activation_allowed(const CoreState& state) noexcept {
    if (!state.channel_configuration) {
        return !state.channel_loading;
    }
    // While viewers vote, chat decides what plays: Play and Stop do nothing.
    return !voting_enabled(state);
}

void on_activate_card(CoreState& state, std::optional<std::string> effect, Commands& commands) {
    if (!manual_activation_allowed(state)) {
        return;
    }
    if (!effect) {
        if (state.playback.selected) {
            push_audio_commands(
                state, state.playback.activate(std::nullopt, std::nullopt, PlaybackReason::Manual),
                commands);
        }
        return;
    }
    const bool in_library =
        state.library && std::any_of(state.library->begin(), state.library->end(),
                                     [&](const api::VoiceEffectDto& e) { return e.id == *effect; });
    if (!in_library) {
        return;
    }
    remember_recent_effect(state, *effect);
    // The lane is asked for before the activation, so the engine can build it straight away.
    reconcile_lanes(state, commands);
    if (state.playback.selected == effect) {
        return;
    }
    push_audio_commands(
        state, state.playback.activate(std::move(effect), std::nullopt, PlaybackReason::Manual),
        commands);
}

}  // namespace qm::core
