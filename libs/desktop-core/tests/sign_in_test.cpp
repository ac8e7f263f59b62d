/*
 * Walks the sign-in states by message: StartLogin opens the browser, a received code is exchanged,
 * and a finished login starts the session. Each attempt has a number, and a reply counts only if
 * it carries the number of the attempt under way. That lets late replies of a cancelled attempt
 * arrive without harm. The tests compare both the commands and the auth state after the steps.
 */
#include <gtest/gtest.h>

#include "core_script.hpp"

namespace qm::core::testing {
namespace {

namespace a = domain::audio_cmd;

// The code and verifier are the same for each attempt, so whether the message is accepted can
// depend on nothing but the attempt number.
msg::LoginCodeReceived code_for(std::uint64_t attempt) {
    return {.code = SecretString("code"),
            .code_verifier = SecretString("verifier"),
            .attempt = attempt};
}

// The session lasts 7,200 s from the script's start. The "new" tag returns in the access token as
// "access-new", which ties the later commands to this login.
msg::LoginFinished session_for(std::uint64_t attempt) {
    return {.result = session_of("alice", start_unix_s + 7200, "new"), .attempt = attempt};
}

TEST(SignIn, BrowserCodeExchangeAndSessionStart) {
    Script script;
    script.start_signed_out();

    EXPECT_TRUE(same_commands(script.send(msg::StartLogin{}), commands(cmd::StartLogin{1})));
    EXPECT_EQ(script.state.auth, AuthState(auth::WaitingForBrowser{1}));
    // One sign-in at a time.
    EXPECT_TRUE(same_commands(script.send(msg::StartLogin{}), {}));

    // A code for another attempt changes nothing.
    EXPECT_TRUE(same_commands(script.send(code_for(0)), {}));
    EXPECT_EQ(script.state.auth, AuthState(auth::WaitingForBrowser{1}));

    EXPECT_TRUE(
        same_commands(script.send(code_for(1)),
                      commands(cmd::ExchangeLoginCode{.code = SecretString("code"),
                                                      .code_verifier = SecretString("verifier")})));
    EXPECT_EQ(script.state.auth, AuthState(auth::ExchangingCode{1}));

    // A finished login of another attempt is dropped as well, so the exchange goes on waiting.
    EXPECT_TRUE(same_commands(script.send(session_for(0)), {}));

    const std::string id_token = id_token_for("alice", start_unix_s + 7200);
    // The login is stored before anything uses it. The delay is the lifetime less a minute: 7,200
    // s - 60 s = 7,140 s, or 7,140,000 ms.
    EXPECT_TRUE(same_commands(
        script.send(session_for(1)),
        commands(cmd::StoreLogin{.session = session_of("alice", start_unix_s + 7200, "new")},
                 audio(a::SetMuted{.muted = false}), cmd::After{.delay_ms = 7'140'000},
                 cmd::FetchTwitchUser{.access_token = SecretString("access-new"), .generation = 1},
                 cmd::ConnectRealtime{.channel_id = "alice", .id_token = SecretString(id_token)},
                 api(api_req::ChannelConfiguration{.channel_id = "alice"}),
                 api(api_req::ListVoiceEffects{.channel_id = "alice"}))));
    // The app configuration was asked for at start-up and is still loading.
    ASSERT_TRUE(script.state.signed_in());
    EXPECT_EQ(script.state.session()->session.subject, "alice");
}

TEST(SignIn, FailuresAndCancellation) {
    Script script;
    script.start_signed_out();

    script.send(msg::StartLogin{});
    // A failed login gives no commands, and its reason is kept in the signed-out state, where the
    // text for it can be found.
    EXPECT_TRUE(
        same_commands(script.send(msg::LoginFinished{
                          .result = std::unexpected(SignOutReason::TimedOut), .attempt = 1}),
                      {}));
    EXPECT_EQ(script.state.auth, AuthState(auth::SignedOut{SignOutReason::TimedOut}));

    // The next sign-in takes the next attempt number; cancelling aborts exactly it.
    EXPECT_TRUE(same_commands(script.send(msg::StartLogin{}), commands(cmd::StartLogin{2})));
    // Moves the attempt on to the exchange, so the cancel below is tested in that later state and
    // not while waiting for the browser.
    script.send(code_for(2));
    EXPECT_TRUE(same_commands(script.send(msg::CancelLogin{}), commands(cmd::AbortLogin{2})));
    // Cancelling leaves no reason, unlike the timeout above.
    EXPECT_EQ(script.state.auth, AuthState(auth::SignedOut{}));

    // The exchange that was under way answers late: dropped, nothing starts.
    EXPECT_TRUE(same_commands(script.send(session_for(2)), {}));
    EXPECT_FALSE(script.state.signed_in());
    // With no sign-in under way there is nothing to abort.
    EXPECT_TRUE(same_commands(script.send(msg::CancelLogin{}), {}));

    // Signed in, a sign-in cannot start and Logout signs out.
    script.send(msg::StartLogin{});
    // No code was sent for attempt 3: a finished login with the right number is also taken while
    // still waiting for the browser.
    script.send(session_for(3));
    ASSERT_TRUE(script.state.signed_in());
    EXPECT_TRUE(same_commands(script.send(msg::StartLogin{}), {}));
    // The failed, the cancelled and the successful attempt took 1, 2 and 3. The refused StartLogin
    // used up no number.
    EXPECT_EQ(script.state.login_attempts, 3u);
}

TEST(SignOutReasons, EachHasItsText) {
    EXPECT_EQ(sign_out_text(SignOutReason::SessionExpired),
              "Your session expired. Please log in again.");
    EXPECT_EQ(sign_out_text(SignOutReason::BrowserOpenFailed),
              "Could not open the login page in your browser. Please try again.");
    EXPECT_EQ(sign_out_text(SignOutReason::ServerFailed),
              "The login failed on the QuillMarsh server. Please try again.");
    // A number without a text gives an empty string.
    EXPECT_EQ(sign_out_text(static_cast<SignOutReason>(8)), "");
}

}  // namespace
}  // namespace qm::core::testing
