/*
 * Follows a signed-in session through token refresh, sign-out and shutdown. A session tick sends
 * the refresh request once it is due, and the answer either replaces the tokens, schedules another
 * try or signs the user out. An answer counts only while a refresh is running and only with the
 * session's generation. Signing out clears what belongs to the channel and keeps the program's own
 * state, and a settings save still pending is sent at sign-out or shutdown instead of being lost.
 */
#include <gtest/gtest.h>

#include "core_script.hpp"

namespace qm::core::testing {
namespace {

namespace a = domain::audio_cmd;

// Generation 1 is that of the session the scripts sign in with; a test passes another number to
// play an answer meant for a different session.
msg::ApiResponse refreshed(std::expected<SignedInSession, SignOutReason> result,
                           std::uint64_t generation = 1) {
    return {api_resp::SessionRefreshed{.result = std::move(result), .generation = generation}};
}

// The expected request carries the session's current refresh token and generation. The retries
// send exactly the same request, since a failed try changes neither.
api_req::RefreshToken refresh_request(std::string_view token = "refresh-1") {
    return {.twitch_id = "alice", .refresh_token = SecretString(token), .generation = 1};
}

// Signed in as alice with the refresh due: the script has just sent the refresh request.
Script refreshing_script() {
    Script script;
    script.start_signed_in();
    // The refresh falls due 60 s before the token ends: 3,600 s of life less 60 s are 3,540,000
    // ms. The After commands for new tokens below show the same margin.
    script.advance(3'540'000);
    EXPECT_TRUE(same_commands(script.send(msg::SessionTick{}), commands(api(refresh_request()))));
    return script;
}

// The wait doubles with each failure, 1,000, 2,000, 4,000 ms and so on; after 32,000 the next
// would be 64,000 and is held at 60,000. An unreachable server never signs the user out here.
TEST(SessionRefresh, UnreachableRetriesBackOffToSixtySeconds) {
    Script script = refreshing_script();
    const std::uint64_t expected_ms[] = {1'000,  2'000,  4'000,  8'000, 16'000,
                                         32'000, 60'000, 60'000, 60'000};
    for (const std::uint64_t delay : expected_ms) {
        EXPECT_TRUE(
            same_commands(script.send(refreshed(std::unexpected(SignOutReason::Unreachable))),
                          commands(cmd::After{.delay_ms = delay})));
        // refresh_at is on the monotonic clock. The After command only asks for a wake-up; whether
        // the refresh is due is decided by this field when the tick comes.
        EXPECT_EQ(script.state.session()->refresh_at, script.now.mono_ms + delay);
        // Not due a millisecond early; due at the moment.
        script.advance(delay - 1);
        EXPECT_TRUE(same_commands(script.send(msg::SessionTick{}), {}));
        script.advance(1);
        // Sending the request marks the refresh as running again. Without this step the next
        // round's answer would be dropped as one nobody waits for.
        EXPECT_TRUE(
            same_commands(script.send(msg::SessionTick{}), commands(api(refresh_request()))));
    }
    EXPECT_EQ(script.state.session()->refresh_failures, 9u);
}

TEST(SessionRefresh, NewTokensReplaceTheSessionAndReconnect) {
    Script script = refreshing_script();
    // Token expiry is in Unix seconds, while the script's clock gives milliseconds.
    const std::int64_t new_expiry = script.now.unix_ms() / 1000 + 3600;
    EXPECT_TRUE(same_commands(
        script.send(refreshed(session_of("alice", new_expiry, "2"))),
        commands(
            cmd::StoreLogin{.session = session_of("alice", new_expiry, "2")},
            cmd::After{.delay_ms = 3'540'000},
            cmd::ConnectRealtime{.channel_id = "alice",
                                 .id_token = SecretString(id_token_for("alice", new_expiry))})));
    const SessionState& session = *script.state.session();
    EXPECT_EQ(session.session.refresh_token.expose(), "refresh-2");
    // A refresh keeps the generation, so later answers for this session still match it.
    EXPECT_EQ(session.generation, 1u);
    EXPECT_FALSE(session.refreshing);
    // The refresh does not move the validation: it stays one hour after the start, now 60 s away,
    // and not one hour after the new tokens.
    EXPECT_EQ(session.validate_at, start_mono_ms + 3'600'000);

    // An answer nobody waits for any more is dropped.
    EXPECT_TRUE(same_commands(script.send(refreshed(session_of("alice", new_expiry, "3"))), {}));
    EXPECT_EQ(script.state.session()->session.refresh_token.expose(), "refresh-2");
}

// Unlike Unreachable, this reason ends the session instead of scheduling a retry, and it is kept
// in the signed-out state.
TEST(SessionRefresh, RejectedRefreshSignsOutWithItsReason) {
    Script script = refreshing_script();
    const auto commands_out =
        script.send(refreshed(std::unexpected(SignOutReason::SessionExpired)));
    EXPECT_TRUE(
        same_commands(commands_out, commands(cmd::ClearStoredLogin{}, cmd::DisconnectRealtime{},
                                             audio(a::SetMuted{.muted = true}))));
    EXPECT_EQ(script.state.auth, AuthState(auth::SignedOut{SignOutReason::SessionExpired}));
}

TEST(SessionRefresh, TokensOfAnotherAccountSignOut) {
    Script script = refreshing_script();
    // An empty library is still a present one, so the last check can tell that sign-out removed
    // it.
    script.state.library = std::vector<api::VoiceEffectDto>{};
    const std::int64_t new_expiry = script.now.unix_ms() / 1000 + 3600;
    // The refresh itself succeeds, but its tokens name a different account than the session's. The
    // core treats that like an expired session and sends no StoreLogin.
    const auto commands_out = script.send(refreshed(session_of("mallory", new_expiry, "2")));
    // Nothing of the other account is stored; alice's channel data go.
    EXPECT_TRUE(
        same_commands(commands_out, commands(cmd::ClearStoredLogin{}, cmd::DisconnectRealtime{},
                                             audio(a::SetMuted{.muted = true}))));
    EXPECT_EQ(script.state.auth, AuthState(auth::SignedOut{SignOutReason::SessionExpired}));
    EXPECT_FALSE(script.state.library);
}

// An answer must pass two tests, the generation and a running refresh. The first script fails the
// generation and keeps waiting, so the right answer can still arrive; the second has the right
// generation but never asked.
TEST(SessionRefresh, AnswersForAnotherGenerationOrWithoutARequestAreDropped) {
    Script script = refreshing_script();
    EXPECT_TRUE(same_commands(
        script.send(refreshed(std::unexpected(SignOutReason::SessionExpired), 2)), {}));
    EXPECT_TRUE(script.state.signed_in());
    EXPECT_TRUE(script.state.session()->refreshing);

    Script idle;
    idle.start_signed_in();
    EXPECT_TRUE(
        same_commands(idle.send(refreshed(std::unexpected(SignOutReason::SessionExpired))), {}));
    EXPECT_TRUE(idle.state.signed_in());
}

TEST(SessionRefresh, ExpiredTokenLoadsTheChannelAfterTheRefresh) {
    Script script;
    StartupData data;
    // The stored token ended one second before the start, so the channel cannot be loaded with it
    // yet. The load is noted as pending and the first session tick asks for the refresh at once.
    data.session = session_of("alice", start_unix_s - 1);
    script.send(msg::Started{std::move(data)});
    ASSERT_TRUE(script.state.channel_reload_pending);
    EXPECT_TRUE(same_commands(script.send(msg::SessionTick{}), commands(api(refresh_request()))));

    const std::int64_t new_expiry = start_unix_s + 3600;
    // The first three commands are those of an ordinary refresh. The two channel requests follow
    // only because the reload was pending, and sending them clears that mark.
    EXPECT_TRUE(same_commands(
        script.send(refreshed(session_of("alice", new_expiry, "2"))),
        commands(cmd::StoreLogin{.session = session_of("alice", new_expiry, "2")},
                 cmd::After{.delay_ms = 3'540'000},
                 cmd::ConnectRealtime{.channel_id = "alice",
                                      .id_token = SecretString(id_token_for("alice", new_expiry))},
                 api(api_req::ChannelConfiguration{.channel_id = "alice"}),
                 api(api_req::ListVoiceEffects{.channel_id = "alice"}))));
    EXPECT_FALSE(script.state.channel_reload_pending);
    EXPECT_EQ(script.state.realtime_link, RealtimeLinkState::Connecting);
}

// Fills the state field by field before the logout, so that each check afterwards shows a value
// that was really cleared or kept. A new field tied to the channel needs a value here and a check
// below.
TEST(SignOut, EmitsInOrderAndClearsTheChannelData) {
    Script script;
    script.start_signed_in();
    CoreState& state = script.state;
    // The save is due only in 30 s. Logout sends it right away and clears the time, so it is not
    // sent a second time.
    state.settings_save_at = script.now.mono_ms + 30'000;
    state.settings.voice_profiles["alice"] = {.median_f0_hz = 210.0f};
    state.preview_effect = "fx-1";
    state.drawer = Drawer{.effect_id = "fx-1"};
    state.editing = EffectDraft{};
    state.pending_removal = "fx-1";
    state.library = std::vector<api::VoiceEffectDto>(1);
    state.library->front().id = "fx-1";
    state.lanes["fx-1"] = LaneEntry{};
    state.channel_configuration = api::ChannelConfigurationDto{};
    state.channel_loading = true;
    state.countdowns.start("fx-1", 10'000, 30'000, script.now.unix_ms(), script.now.unix_ms());
    state.chat_message_editor = {.text = "hi", .changed = true, .sent_text = {}};
    state.draft_settings["fx-1"] = JsonValue(JsonObject{});
    state.pending_updates["fx-1"] = {.in_flight = 1};
    state.twitch_profile = api::TwitchProfile{"Alice", "", ""};
    state.profile_picture = picture::Loaded{"u"};
    state.installed_extensions = std::vector<api::InstalledExtension>{};
    state.active_extensions = JsonValue(JsonObject{});
    state.extension_activation = activation::FinalStepSent{};
    state.page = Page::Settings;
    state.app_client_id = "client";

    // Copied before the logout, so the last comparison is with the old settings and not with the
    // state itself.
    domain::Settings saved = state.settings;
    // The first three commands also make up the sign-outs after a refresh above. The other three
    // come from what was set here: the pending save, the preview and the one lane.
    EXPECT_TRUE(same_commands(
        script.send(msg::Logout{}),
        commands(cmd::ClearStoredLogin{}, cmd::DisconnectRealtime{},
                 audio(a::SetMuted{.muted = true}), cmd::SaveSettings{.settings = saved},
                 audio(a::SetPreview{.effect = std::nullopt}),
                 audio(a::RemoveLane{.effect = "fx-1"}))));

    EXPECT_EQ(state.auth, AuthState(auth::SignedOut{}));
    EXPECT_TRUE(state.mic_muted);
    EXPECT_EQ(state.realtime_link, RealtimeLinkState::Idle);
    EXPECT_FALSE(state.settings_save_at);
    EXPECT_FALSE(state.drawer || state.editing || state.pending_removal || state.preview_effect);
    EXPECT_FALSE(state.library || state.channel_configuration || state.channel_loading);
    EXPECT_TRUE(state.lanes.empty());
    EXPECT_FALSE(state.countdowns.running);
    EXPECT_TRUE(state.countdowns.by_effect.empty());
    EXPECT_EQ(state.chat_message_editor, ChatMessageEditor{});
    EXPECT_TRUE(state.draft_settings.empty() && state.pending_updates.empty());
    EXPECT_FALSE(state.twitch_profile);
    EXPECT_EQ(state.profile_picture, ProfilePictureState(picture::None{}));
    EXPECT_FALSE(state.installed_extensions || state.active_extensions);
    EXPECT_EQ(state.extension_activation, ExtensionActivation(activation::Idle{}));
    // What belongs to the program, not the channel, stays.
    EXPECT_EQ(state.page, Page::Settings);
    // The settings stay whole, including alice's voice profile, although her session is gone.
    EXPECT_EQ(state.app_client_id, "client");
    EXPECT_EQ(state.settings, saved);

    // Signed out, Logout does nothing.
    EXPECT_TRUE(same_commands(script.send(msg::Logout{}), {}));
}

TEST(Shutdown, FlushesThePendingSettingsSaveOnce) {
    Script script;
    script.start_signed_in();
    // With no save pending, shutdown has nothing to send, even while signed in.
    EXPECT_TRUE(core_shutdown(script.state).empty());

    script.state.settings.voice_profiles["alice"] = {.median_f0_hz = 210.0f};
    // This time is what marks a save as pending. Shutdown does not wait for it: it returns the
    // save at once and clears the mark, so the second call returns nothing.
    script.state.settings_save_at = script.now.mono_ms + 30'000;
    EXPECT_TRUE(same_commands(core_shutdown(script.state),
                              commands(cmd::SaveSettings{.settings = script.state.settings})));
    EXPECT_TRUE(core_shutdown(script.state).empty());
}

}  // namespace
}  // namespace qm::core::testing
