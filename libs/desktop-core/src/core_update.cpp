/*
 * Takes one message at a time, changes the state in place and returns the commands that the change
 * calls for. core_update visits the message with Dispatch, whose arms hand the payload to the step
 * functions; these append to one shared command list. After the arm, whichever it was, the lanes
 * are reconciled. core_shutdown stands apart and only hands out a settings save that is still
 * waiting.
 */
#include <quillmarsh/desktop-core/core_update.hpp>

#include "obs_steps.hpp"
#include "update_steps.hpp"

namespace qm::core {
namespace {

// A message may carry a byte that matches no page. The comparison relies on GoLiveWithObs having
// the highest value, so a page added after it has to take its place here.
bool known_page(Page page) noexcept {
    return static_cast<std::uint8_t>(page) <= static_cast<std::uint8_t>(Page::GoLiveWithObs);
}

// One arm per message. Messages whose handling is not built yet change nothing.
struct Dispatch {
    // The members are references into core_update's arguments and locals, so a Dispatch must not
    // outlive that call.
    CoreState& state;
    const Now& now;
    Commands& commands;

    void operator()(msg::Started&& m) { on_started(state, std::move(m.data), now, commands); }
    void operator()(msg::StartLogin&&) { on_start_login(state, commands); }
    void operator()(msg::CancelLogin&&) { on_cancel_login(state, commands); }
    void operator()(msg::LoginCodeReceived&& m) { on_login_code(state, std::move(m), commands); }
    void operator()(msg::LoginFinished&& m) {
        on_login_finished(state, std::move(m), now, commands);
    }
    void operator()(msg::Logout&&) {
        // Without a session there is nothing to end, so a second Logout adds no commands of its
        // own.
        if (state.signed_in()) {
            sign_out(state, std::nullopt, commands);
        }
    }
    void operator()(msg::SessionTick&&) { refresh_session_if_due(state, now, commands); }
    void operator()(msg::ApiResponse&& m) {
        on_api_response(state, std::move(m.response), now, commands);
    }
    void operator()(msg::Realtime&& m) { on_realtime(state, std::move(m.event), now, commands); }
    void operator()(msg::LaneEvent&& m) {
        on_lane_report(state, std::move(m.report), now, commands);
    }
    void operator()(msg::LaneBuilt&& m) { on_lane_built(state, std::move(m.lane), now, commands); }
    void operator()(msg::LaneFailed&& m) { on_lane_failed(state, std::move(m.lane), commands); }
    void operator()(msg::EffectCardAction&& m) {
        on_effect_card_action(state, std::move(m.action), commands);
    }
    void operator()(msg::DrawerAction&& m) { on_drawer_action(state, m.action, commands); }
    void operator()(msg::ConfirmRemoveEffect&& m) {
        on_confirm_remove_effect(state, m.choice, commands);
    }
    void operator()(msg::EditEffect&& m) { on_edit_effect(state, std::move(m.edit), commands); }
    void operator()(msg::ChatMessageEdit&& m) { on_chat_edit(state, std::move(m.edit), commands); }
    void operator()(msg::Navigate&& m) {
        // An unknown page leaves the current one showing.
        if (known_page(m.page)) {
            state.page = m.page;
        }
    }
    void operator()(msg::RealtimeClosed&& m) { on_realtime_closed(state, m.kind, now, commands); }
    // Nothing happens in the arm, but reconcile_lanes still runs afterwards, as for every message.
    void operator()(msg::Ignore&&) {}
    void operator()(msg::Tick&&) { on_tick(state, now, commands); }

    void operator()(msg::ToggleMicMute&& m) { on_toggle_mic_mute(state, m.muted, commands); }
    // This step gets no command list, so a level report can only change the state.
    void operator()(msg::MicLevel&& m) { on_mic_level(state, m.db, now); }
    void operator()(msg::SystemThemeChanged&& m) { on_system_theme_changed(state, m.dark); }
    void operator()(msg::SettingChanged&& m) {
        on_setting_changed(state, std::move(m.change), now, commands);
    }
    void operator()(msg::AudioDeviceEvent&& m) {
        on_device_event(state, std::move(m.event), commands);
    }
    void operator()(msg::OpenMicPrivacySettings&&) {
        on_open_mic_privacy_settings(state, commands);
    }
    void operator()(msg::OpenHelpLink&& m) { on_open_help_link(m.link, commands); }
    void operator()(msg::UpdaterAction&& m) {
        // The updater's step sees only its own part of the state and the monotonic clock, not the
        // rest of CoreState.
        updater_step(state.updater, std::move(m.action), now.mono_ms, commands);
    }

    void operator()(msg::TwitchUserLoaded&& m) {
        on_twitch_user_loaded(state, m.generation, m.verdict, commands);
    }
    void operator()(msg::ReloadTwitchData&&) { on_reload_twitch_data(state, commands); }
    void operator()(msg::TwitchDataLoaded&& m) {
        on_twitch_data_loaded(state, std::move(m.client_id), std::move(m.data), commands);
    }
    void operator()(msg::ProfilePictureLoaded&& m) {
        on_profile_picture_loaded(state, m.url, m.produced);
    }
    void operator()(msg::ExtensionAction&& m) {
        on_extension_action(state, std::move(m.action), commands);
    }

    // Takes the messages that satisfy ObsMessage and have no arm of their own above: a plain
    // overload wins over a template of equal fit, and the constrained template wins over the
    // unconstrained one below.
    template <ObsMessage Message>
    void operator()(Message&& m) {
        on_obs_message(state, std::move(m), commands);
    }

    // Because this accepts anything, a new message type without an arm compiles and silently does
    // nothing; the compiler will not point out a forgotten one.
    template <class Message>
    void operator()(Message&&) {}
};

}  // namespace

std::vector<CoreCommand> core_update(CoreState& state, CoreMessage message, const Now& now) {
    Commands commands;
    // Moving the variant makes visit pass each alternative as an rvalue, which the arms' &&
    // parameters need in order to move the payload on.
    std::visit(Dispatch{state, now, commands}, std::move(message));
    // Lane commands always come last: a lane requested in this update is asked for after
    // everything the arm produced.
    reconcile_lanes(state, commands);
    return commands;
}

std::vector<CoreCommand> core_shutdown(CoreState& state) {
    Commands commands;
    // A set `settings_save_at` means that a save was put off and has not been handed out yet.
    // Clearing it makes a second call return an empty list.
    if (state.settings_save_at) {
        state.settings_save_at.reset();
        commands.push_back(cmd::SaveSettings{.settings = state.settings});
    }
    return commands;
}

}  // namespace qm::core
