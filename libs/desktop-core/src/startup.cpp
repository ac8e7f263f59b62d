/*
 * Turns the data read at launch into the first state and the first commands. Settings come first,
 * because the theme flag and the audio setup are derived from them. A stored session is then
 * started and filled from cached copies of the same channel before fresh data is requested;
 * without one the core is signed out and muted. The update check and the app configuration follow
 * in both cases.
 */
#include <quillmarsh/base/unicode_text.hpp>

#include "update_steps.hpp"

namespace qm::core {

// Does not look for a check already under way; on_tick tests that before it calls.
void start_update_check(CoreState& state, Commands& commands) {
    state.updater.state = updater_state::Checking{};
    commands.push_back(cmd::CheckForUpdate{});
}

void on_started(CoreState& state, StartupData data, const Now& now, Commands& commands) {
    state.settings = std::move(data.settings).sanitized();
    state.system_dark = data.system_dark;
    state.theme_flag = effective_dark(state.settings.theme, state.system_dark);

    // Refers into state.settings, so the sanitized settings must already be in place.
    const domain::AudioSettings& audio = state.settings.audio;
    push_audio(commands, domain::audio_cmd::SetInputGainDb{.db = audio.input_gain_db});
    push_audio(commands, domain::audio_cmd::SetInputChannel{.channel = audio.input_channel});
    push_audio(commands, domain::audio_cmd::ConfigureDevices{
                             .input_channel = audio.input_channel,
                             .input = audio.input_device,
                             .main_output = audio.main_output_device,
                             .preview_output = audio.preview_output_device,
                         });

    // A blank ID leaves the current one alone. The configuration is not marked as received here,
    // so load_app_config below still asks for it.
    if (data.app_config && !trim_white_space(data.app_config->twitch_client_id).empty()) {
        state.app_client_id = std::move(data.app_config->twitch_client_id);
    }

    if (data.session) {
        // Copied out because the session is moved on the next line, while the cache checks still
        // need its subject.
        const std::string subject = data.session->subject;
        start_session(state, std::move(*data.session), now, commands);
        // Offline copies of another account are dropped unused.
        if (data.profile && data.profile->channel == subject) {
            state.twitch_profile = std::move(data.profile->profile);
            state.twitch_profile_from_cache = true;
            request_profile_picture(state, commands);
        }
        if (data.query_cache && data.query_cache->channel == subject) {
            if (data.query_cache->configuration) {
                apply_channel_configuration(state, std::move(*data.query_cache->configuration), now,
                                            commands);
            }
            if (data.query_cache->effects) {
                replace_library(state, std::move(*data.query_cache->effects), now, commands);
            }
        }
        // Runs even when the cache filled everything in. With an expired token it only notes the
        // reload, and the cached data stays until a refresh succeeds.
        load_channel(state, now, commands);
    } else {
        state.auth = auth::SignedOut{};
        state.mic_muted = true;
        push_audio(commands, domain::audio_cmd::SetMuted{.muted = true});
    }

    start_update_check(state, commands);
    load_app_config(state, commands);
}

}  // namespace qm::core
