/*
 * Drives the core with Tick messages on a hand-moved clock and checks which commands come back and
 * what changes in the state. Every test starts from quiet_script() and then sets up the one timer
 * it is about. A Tick carries no time of its own: the script's clock supplies it, so advance() has
 * to come before send(). Several tests stop one millisecond before the due time and then step onto
 * it, which pins the exact boundary.
 */
#include <gtest/gtest.h>

#include "core_script.hpp"

namespace qm::core::testing {
namespace {

// Signed in with a login that needs no refresh for a day, the link connected for good and the
// start-up's requests answered, so that Ticks show only what is under test.
Script quiet_script() {
    Script script;
    script.send(msg::Started{startup_with(session_of("alice", start_unix_s + 86'400))});
    script.state.realtime_link = RealtimeLinkState::Stopped;
    script.state.app_config_loading = false;
    script.state.app_config_received = true;
    script.state.updater.state = updater_state::UpToDate{};
    // Four hours, beyond the two hours that the longest test here covers, so no update check mixes
    // into the compared commands.
    script.state.updater.next_check_at = start_mono_ms + 4 * 3'600'000;
    return script;
}

TEST(Tick, ValidatesTheTwitchTokenHourly) {
    Script script = quiet_script();
    script.advance(3'599'999);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));
    script.advance(1);
    const auto fetch = [] {
        return commands(
            cmd::FetchTwitchUser{.access_token = SecretString("access-1"), .generation = 1});
    };
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), fetch()));
    // The clock has not moved since the fetch, so sending it must have started the hour anew.
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));
    script.advance(3'600'000);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), fetch()));
}

TEST(Tick, WritesTheDeferredSettingsSaveWhenDue) {
    Script script = quiet_script();
    script.state.settings.voice_profiles["alice"] = {.median_f0_hz = 207.0f};
    script.state.settings_save_at = script.now.mono_ms + 30'000;
    script.advance(29'999);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));
    script.advance(1);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}),
                              commands(cmd::SaveSettings{script.state.settings})));
    // The due time goes away with the save; left in place, it would write the settings again on
    // the next Tick.
    EXPECT_FALSE(script.state.settings_save_at);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));
}

TEST(Tick, AsksForTheAppConfigurationAgainWhenItsRetryIsDue) {
    Script script = quiet_script();
    // quiet_script() marks the configuration as received, which would hold the retry back.
    script.state.app_config_received = false;
    script.state.app_config_retry_at = script.now.mono_ms + 2'000;
    script.advance(1'999);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));
    script.advance(1);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), commands(api(api_req::AppConfig{}))));
    EXPECT_TRUE(script.state.app_config_loading);
    EXPECT_FALSE(script.state.app_config_retry_at);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));

    // Nothing is asked while a request runs or once a configuration arrived.
    script.state.app_config_retry_at = script.now.mono_ms;
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));
    script.state.app_config_loading = false;
    script.state.app_config_received = true;
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));
}

TEST(Tick, ChecksForUpdatesWhenDueAndNotBusy) {
    Script script = quiet_script();
    script.state.updater.next_check_at = script.now.mono_ms + 1'000;
    script.state.updater.state = updater_state::Downloading{};
    // The check is now 4'000 ms overdue, but a running download holds it back.
    script.advance(5'000);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));

    // The clock stays put here: the skipped check kept its due time and goes out on the first Tick
    // after the download state ends.
    script.state.updater.state = updater_state::Failed{.message = "update check failed: x"};
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), commands(cmd::CheckForUpdate{})));
    EXPECT_EQ(script.state.updater.state, UpdaterState(updater_state::Checking{}));
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));
}

TEST(Tick, RunsTheCountdownsWhileAnyRuns) {
    Script script = quiet_script();
    // Countdowns run on wall-clock time, unlike the timers above, which are set from mono_ms.
    const std::int64_t now_ms = script.now.unix_ms();
    script.state.countdowns.start("fx-1", 2'000, 10'000, now_ms, now_ms);
    ASSERT_TRUE(script.state.countdowns.running);
    script.advance(1'000);
    script.send(msg::Tick{});
    // 1'000 of the first 2'000 ms have passed, which gives 0.5.
    EXPECT_FLOAT_EQ(script.state.countdowns.by_effect.at("fx-1").first.progress, 0.5f);
    script.advance(20'000);
    script.send(msg::Tick{});
    // At 21'000 ms after the start both the 2'000 and the 10'000 ms are over, so nothing is left
    // to run.
    EXPECT_FALSE(script.state.countdowns.running);
}

}  // namespace
}  // namespace qm::core::testing
