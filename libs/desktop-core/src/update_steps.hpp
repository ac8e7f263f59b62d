#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <quillmarsh/desktop-core/commands.hpp>
#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/desktop-core/messages.hpp>
#include <quillmarsh/desktop-core/now.hpp>

// The steps of core_update, shared between its arms. Every step appends its commands to the
// update's list in the order it produces them.
namespace qm::core {

using Commands = std::vector<CoreCommand>;

inline void push_audio(Commands& commands, domain::AudioCommand command) {
    commands.push_back(cmd::Audio{std::move(command)});
}

inline SecretString copy_secret(const SecretString& secret) {
    return SecretString(secret.expose());
}

// Back to no silence being timed: the "no microphone signal" notice goes.
inline void reset_silence_watch(CoreState& state) noexcept {
    state.mic_silent_since.reset();
    state.no_mic_signal = false;
}

// A signed-in session's token is validated this often.
inline constexpr std::uint64_t validate_interval_ms = 3'600'000;
// A microphone signal this recent keeps the meter's signal mark lit.
inline constexpr std::uint64_t signal_recent_ms = 200;

inline bool voting_enabled(const CoreState& state) noexcept {
    return state.channel_configuration && state.channel_configuration->fields &&
           state.channel_configuration->fields->voting_is_enabled;
}

// The session: sign-in, refresh, sign-out (session_flow.cpp, sign_in.cpp).
std::uint64_t refresh_delay_ms(std::int64_t expires_at, const Now& now) noexcept;
bool token_valid(const SignedInSession& session, const Now& now) noexcept;
void start_session(CoreState& state, SignedInSession session, const Now& now, Commands& commands);
void load_channel(CoreState& state, const Now& now, Commands& commands);
void load_app_config(CoreState& state, Commands& commands);
void connect_realtime_if_valid(CoreState& state, const SignedInSession& session, const Now& now,
                               Commands& commands);
void refresh_session_if_due(CoreState& state, const Now& now, Commands& commands);
ApiRequest refresh_session_now(SessionState& session);
void on_session_refreshed(CoreState& state, api_resp::SessionRefreshed answer, const Now& now,
                          Commands& commands);
void sign_out(CoreState& state, std::optional<SignOutReason> reason, Commands& commands);
void on_start_login(CoreState& state, Commands& commands);
void on_cancel_login(CoreState& state, Commands& commands);
void on_login_code(CoreState& state, msg::LoginCodeReceived message, Commands& commands);
void on_login_finished(CoreState& state, msg::LoginFinished message, const Now& now,
                       Commands& commands);

// Start-up and the periodic tick (startup.cpp, tick.cpp).
void on_started(CoreState& state, StartupData data, const Now& now, Commands& commands);
void on_tick(CoreState& state, const Now& now, Commands& commands);
void start_update_check(CoreState& state, Commands& commands);

// The self-update flow: one UpdaterAction, at most one command (updater_flow.cpp).
void updater_step(Updater& updater, UpdaterAction action, std::uint64_t now_ms, Commands& commands);

// The realtime link's timers and reconnect schedule (realtime_link.cpp).
std::uint64_t realtime_jitter_seed(std::string_view subject, const Now& now) noexcept;
void schedule_reconnect(CoreState& state, const Now& now);
void on_realtime_closed(CoreState& state, RealtimeCloseKind kind, const Now& now,
                        Commands& commands);
void tick_realtime_link(CoreState& state, const Now& now, Commands& commands);

// Microphone, theme, settings and devices (microphone.cpp, settings_changes.cpp, devices.cpp).
bool effective_dark(domain::Theme theme, bool system_dark) noexcept;
void on_toggle_mic_mute(CoreState& state, bool muted, Commands& commands);
void on_mic_level(CoreState& state, float level_db, const Now& now);
void on_system_theme_changed(CoreState& state, bool dark);
void on_setting_changed(CoreState& state, SettingChange change, const Now& now, Commands& commands);
void on_device_event(CoreState& state, domain::DeviceEvent event, Commands& commands);
void on_open_mic_privacy_settings(const CoreState& state, Commands& commands);
void on_open_help_link(HelpLink link, Commands& commands);

// The web API's answers, the configuration and the library (library_answers.cpp).
void on_api_response(CoreState& state, ApiResponse response, const Now& now, Commands& commands);
void apply_channel_configuration(CoreState& state, api::ChannelConfigurationDto configuration,
                                 const Now& now, Commands& commands);
void apply_last_vote(CoreState& state, const Now& now, Commands& commands);
void replace_library(CoreState& state, std::vector<api::VoiceEffectDto> effects, const Now& now,
                     Commands& commands);

// Realtime frames and viewer votes (realtime_events.cpp).
void on_realtime(CoreState& state, api::RealtimeFrame frame, const Now& now, Commands& commands);
void apply_vote(CoreState& state, const api::VoteWithVoterDto& vote, const Now& now, bool announce,
                Commands& commands);

// The playback controller in the update (playback_steps.cpp).
void push_audio_commands(CoreState& state, std::optional<PlaybackChange> change,
                         Commands& commands);
void remember_recent_effect(CoreState& state, std::string_view effect);
void expire_chat_pick(CoreState& state, const Now& now, Commands& commands);
void on_activate_card(CoreState& state, std::optional<std::string> effect, Commands& commands);

// Lanes and lane reports (lanes.cpp).
void apply_lane_changes(CoreState& state, std::vector<domain::AudioCommand> changes,
                        const std::vector<api::VoiceEffectDto>& library, Commands& commands);
void reconcile_lanes(CoreState& state, Commands& commands);
void remove_every_lane(CoreState& state, Commands& commands);
void replace_library_lanes(CoreState& state, const std::vector<api::VoiceEffectDto>& previous,
                           std::vector<api::VoiceEffectDto> library, const Now& now,
                           Commands& commands);
void on_lane_report(CoreState& state, domain::LaneReport report, const Now& now,
                    Commands& commands);
void on_lane_built(CoreState& state, domain::LaneBuilt built, const Now& now, Commands& commands);
void on_lane_failed(CoreState& state, domain::LaneFailed failed, Commands& commands);

// The effect preview, which the arms above call (library_hooks.cpp).
void set_preview_effect(CoreState& state, std::optional<std::string> effect, Commands& commands);

// The Twitch account: token verdicts, profile and picture, the extension (twitch_data.cpp).
void on_twitch_user_loaded(CoreState& state, std::uint64_t generation, api::TokenVerdict verdict,
                           Commands& commands);
void on_reload_twitch_data(CoreState& state, Commands& commands);
void on_twitch_data_loaded(CoreState& state, std::string client_id, api::TwitchData answer,
                           Commands& commands);
void on_profile_picture_loaded(CoreState& state, const std::string& url, bool produced);
void on_extension_action(CoreState& state, ExtensionAction action, Commands& commands);
void request_profile_picture(CoreState& state, Commands& commands);
void load_extension_state(CoreState& state, Commands& commands);

// The streamer's edits of the library (library_editing.cpp).
void on_effect_card_action(CoreState& state, EffectCardAction action, Commands& commands);
void on_drawer_action(CoreState& state, std::uint8_t action, Commands& commands);
void on_confirm_remove_effect(CoreState& state, std::uint8_t choice, Commands& commands);
void on_edit_effect(CoreState& state, EffectEdit edit, Commands& commands);
void open_effect_editor(CoreState& state, std::string_view effect, Commands& commands);
void send_draft_settings(CoreState& state, Commands& commands);
void refresh_editor_draft(CoreState& state, const api::VoiceEffectDto& record);

// The chat notification editor (chat_editor.cpp).
void on_chat_edit(CoreState& state, ChatEdit edit, Commands& commands);

}  // namespace qm::core
