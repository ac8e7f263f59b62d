#include <gtest/gtest.h>

#include "core_script.hpp"

namespace qm::core::testing {
namespace {

// Drops the link once it is connecting or connected and returns the reconnect delay chosen.
std::uint64_t drop(Script& script) {
    EXPECT_TRUE(same_commands(script.send(msg::RealtimeClosed{RealtimeCloseKind::Dropped}), {}));
    EXPECT_EQ(script.state.realtime_link, RealtimeLinkState::Backoff);
    return script.state.realtime_last_frame_at - script.now.mono_ms;
}

// Waits out the back-off with Ticks: nothing before the moment, a new connection at it.
void reconnect_after(Script& script, std::uint64_t delay_ms) {
    script.advance(delay_ms - 1);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));
    script.advance(1);
    const auto commands_out = script.send(msg::Tick{});
    ASSERT_EQ(commands_out.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<cmd::ConnectRealtime>(commands_out[0]));
    EXPECT_EQ(script.state.realtime_link, RealtimeLinkState::Connecting);
}

// Signed in as "a" with both clocks at 0, the realtime link asked for. Pushes the periodic
// checks that do not concern the link far out, so Ticks show only the link's commands.
Script link_script() {
    Script script;
    script.now = Now::at(0, 0);
    script.state.updater.next_check_at = std::numeric_limits<std::uint64_t>::max();
    script.send(msg::Started{startup_with(session_of("a", 1'000'000'000))});
    script.state.app_config_loading = true;
    script.state.session()->validate_at = std::numeric_limits<std::uint64_t>::max();
    script.state.session()->refresh_at = std::numeric_limits<std::uint64_t>::max();
    script.state.updater.state = updater_state::Checking{};
    return script;
}

TEST(RealtimeLink, ReconnectDelaysFollowTheSessionsGenerator) {
    Script script = link_script();
    // FNV-1a of "a" with both clocks at 0 seeds the generator.
    EXPECT_EQ(script.state.realtime_jitter, 0xaf63dc4c8601ec8cULL);

    // With the generator at 0, SplitMix64 gives 0xe220a8397b1dcdaf, 0x6e789e6aa1b965f4, … and
    // each delay is 1,000 ms plus the output modulo (cap − 999), the cap doubling from 1 s to
    // 30 s.
    script.state.realtime_jitter = 0;
    const std::uint64_t expected[] = {1'000,  1'351, 3'123, 5'639, 5'909,
                                      10'921, 1'218, 9'801, 22'365};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(drop(script), expected[i]) << "attempt " << i + 1;
        EXPECT_EQ(script.state.realtime_attempts, i + 1);
        reconnect_after(script, expected[i]);
    }
}

TEST(RealtimeLink, DelaysStayWithinTheirCaps) {
    Script script = link_script();
    const std::uint64_t caps[] = {1'000, 2'000, 4'000, 8'000, 16'000, 30'000, 30'000, 30'000};
    for (const std::uint64_t seed : {1ULL, 42ULL, 0xdeadbeefULL, ~0ULL}) {
        script.state.realtime_attempts = 0;
        script.state.realtime_jitter = seed;
        for (std::size_t attempt = 0; attempt < 40; ++attempt) {
            const std::uint64_t delay = drop(script);
            EXPECT_GE(delay, 1'000u);
            EXPECT_LE(delay, caps[std::min(attempt, std::size(caps) - 1)]);
            reconnect_after(script, delay);
        }
    }
}

TEST(RealtimeLink, SilentLinksAreDroppedAndRetried) {
    Script script = link_script();
    // Connecting: 20 s without a hello.
    script.advance(19'999);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));
    script.advance(1);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), commands(cmd::DisconnectRealtime{})));
    EXPECT_EQ(script.state.realtime_link, RealtimeLinkState::Backoff);
    EXPECT_EQ(script.state.realtime_attempts, 1u);
    reconnect_after(script, 1'000);

    // Connected: the heartbeat's allowance.
    script.state.realtime_link = RealtimeLinkState::Connected;
    script.state.realtime_timeout_ms = 30'000;
    script.state.realtime_last_frame_at = script.now.mono_ms;
    script.advance(29'999);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));
    script.advance(1);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), commands(cmd::DisconnectRealtime{})));
    EXPECT_EQ(script.state.realtime_link, RealtimeLinkState::Backoff);
}

TEST(RealtimeLink, StoppedLinksAreNotRetried) {
    Script script = link_script();
    EXPECT_TRUE(same_commands(script.send(msg::RealtimeClosed{RealtimeCloseKind::Stopped}), {}));
    EXPECT_EQ(script.state.realtime_link, RealtimeLinkState::Stopped);
    script.advance(120'000);
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));

    // Only a link that is connecting or connected can end.
    EXPECT_TRUE(same_commands(script.send(msg::RealtimeClosed{RealtimeCloseKind::Dropped}), {}));
    EXPECT_EQ(script.state.realtime_link, RealtimeLinkState::Stopped);
    // An unknown kind changes nothing.
    script.state.realtime_link = RealtimeLinkState::Connected;
    EXPECT_TRUE(
        same_commands(script.send(msg::RealtimeClosed{static_cast<RealtimeCloseKind>(9)}), {}));
    EXPECT_EQ(script.state.realtime_link, RealtimeLinkState::Connected);
}

TEST(RealtimeLink, RefusedTokenRefreshesOnceAndTheRefreshReconnects) {
    Script script = link_script();
    EXPECT_TRUE(same_commands(
        script.send(msg::RealtimeClosed{RealtimeCloseKind::TokenRejected}),
        commands(api(api_req::RefreshToken{
            .twitch_id = "a", .refresh_token = SecretString("refresh-1"), .generation = 1}))));
    EXPECT_EQ(script.state.realtime_link, RealtimeLinkState::Stopped);

    // A second refusal while the refresh runs asks for nothing more.
    script.state.realtime_link = RealtimeLinkState::Connecting;
    EXPECT_TRUE(
        same_commands(script.send(msg::RealtimeClosed{RealtimeCloseKind::TokenRejected}), {}));

    const auto commands_out = script.send(msg::ApiResponse{api_resp::SessionRefreshed{
        .result = session_of("a", 1'000'000'000, "2"), .generation = 1}});
    ASSERT_EQ(commands_out.size(), 3u);
    EXPECT_EQ(commands_out[2],
              CoreCommand(cmd::ConnectRealtime{
                  .channel_id = "a", .id_token = SecretString(id_token_for("a", 1'000'000'000))}));
    EXPECT_EQ(script.state.realtime_link, RealtimeLinkState::Connecting);
}

TEST(RealtimeLink, BackoffAfterSignOutGoesIdle) {
    Script script = link_script();
    drop(script);
    script.send(msg::Logout{});
    EXPECT_EQ(script.state.realtime_link, RealtimeLinkState::Idle);
    EXPECT_EQ(script.state.realtime_attempts, 0u);

    // A back-off left over without a session ends without connecting.
    script.state.realtime_link = RealtimeLinkState::Backoff;
    script.state.realtime_last_frame_at = script.now.mono_ms;
    script.state.realtime_attempts = 3;
    EXPECT_TRUE(same_commands(script.send(msg::Tick{}), {}));
    EXPECT_EQ(script.state.realtime_link, RealtimeLinkState::Idle);
    EXPECT_EQ(script.state.realtime_attempts, 0u);
}

}  // namespace
}  // namespace qm::core::testing
