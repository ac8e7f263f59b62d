/*
 * Does the core's timed work by comparing the clock with deadlines kept in the state. Deadlines
 * that fire once are cleared as they do, and the hourly one is moved on, so later ticks do not
 * repeat the work. Deadlines use the monotonic clock, while the countdowns are given Unix time.
 */
#include "time_math.hpp"
#include "update_steps.hpp"

namespace qm::core {
namespace {

constexpr std::uint64_t validate_interval_ms = 3'600'000;
constexpr std::uint64_t signal_recent_ms = 200;

}  // namespace

void on_tick(CoreState& state, const Now& now, Commands& commands) {
    state.mic_meter_db = state.mic_level_rounded_db;
    // False until a signal has been noted, and again from exactly 200 ms after the last one.
    state.mic_signal_recent =
        state.mic_signal_at && elapsed(now.mono_ms, *state.mic_signal_at) < signal_recent_ms;

    refresh_session_if_due(state, now, commands);

    if (SessionState* session = state.session(); session && now.mono_ms >= session->validate_at) {
        // Counted from now and not from the old deadline, so a long pause leads to one fetch
        // instead of a series.
        session->validate_at = later(now.mono_ms, validate_interval_ms);
        commands.push_back(
            cmd::FetchTwitchUser{.access_token = copy_secret(session->session.access_token),
                                 .generation = session->generation});
    }

    expire_chat_pick(state, now, commands);

    if (state.countdowns.running) {
        state.countdowns.tick(now.unix_ms());
    }

    if (state.sound_test_until && now.mono_ms >= *state.sound_test_until) {
        state.sound_test_until.reset();
    }

    if (state.settings_save_at && now.mono_ms >= *state.settings_save_at) {
        state.settings_save_at.reset();
        commands.push_back(cmd::SaveSettings{.settings = state.settings});
    }

    tick_realtime_link(state, now, commands);

    // While a request runs, the deadline stays set and is looked at again on a later tick.
    if (state.app_config_retry_at && now.mono_ms >= *state.app_config_retry_at &&
        !state.app_config_received && !state.app_config_loading) {
        state.app_config_loading = true;
        state.app_config_retry_at.reset();
        commands.push_back(cmd::Api{api_req::AppConfig{}});
    }

    // load_channel asks for configuration and library together, so both earlier requests must be
    // over before it runs again.
    if (state.channel_retry_at && now.mono_ms >= *state.channel_retry_at &&
        !state.channel_loading && !state.library_loading) {
        state.channel_retry_at.reset();
        load_channel(state, now, commands);
    }

    if (!is_busy(state.updater.state) && now.mono_ms >= state.updater.next_check_at) {
        start_update_check(state, commands);
    }
}

}  // namespace qm::core
