/*
 * Carries a session from its start through token refreshes to sign-out. The functions change
 * CoreState and append commands, and answers come back through handlers such as
 * on_session_refreshed. start_session sets the refresh deadline, refresh_session_if_due sends the
 * request once it has passed, and the answer sets the next deadline, backs off or signs out. The
 * session's generation ties an answer to the session that asked, and its refreshing flag keeps a
 * second request from starting meanwhile.
 */
#include "time_math.hpp"
#include "update_steps.hpp"

namespace qm::core {
namespace {

// One hour, counted from the start of the session. tick.cpp has its own constant for the deadlines
// that follow, so change both together.
constexpr std::uint64_t validate_interval_ms = 3'600'000;
// Tokens are refreshed this long before they expire.
constexpr std::int64_t refresh_margin_ms = 60'000;
constexpr std::uint64_t refresh_backoff_cap_ms = 60'000;

}  // namespace

// With an expiry at 1,000 s and the clock at 900,000 ms, the refresh is due at 940,000 ms and the
// delay is 40,000 ms. Inside the last minute or after the expiry the difference is zero or
// negative and the result is 0, which means at once.
std::uint64_t refresh_delay_ms(std::int64_t expires_at, const Now& now) noexcept {
    const std::int64_t due_ms = saturating_sub(seconds_to_ms(expires_at), refresh_margin_ms);
    const std::int64_t delay = saturating_sub(due_ms, now.unix_ms());
    return delay > 0 ? static_cast<std::uint64_t>(delay) : 0;
}

// The refresh margin plays no part here: a token in its last minute is due for refresh but still
// valid. At the exact millisecond of expiry it no longer is.
bool token_valid(const SignedInSession& session, const Now& now) noexcept {
    return now.unix_ms() < seconds_to_ms(session.expires_at);
}

void start_session(CoreState& state, SignedInSession session, const Now& now, Commands& commands) {
    // A new number per session makes a refresh answer meant for an earlier session fail the
    // comparison in on_session_refreshed.
    const std::uint64_t generation = ++state.session_generation;
    // Used twice, for the After command and for refresh_at, so that both name the same moment. A
    // session that starts expired gets 0 and is due for refresh right away.
    const std::uint64_t delay = refresh_delay_ms(session.expires_at, now);

    state.mic_muted = false;
    push_audio(commands, domain::audio_cmd::SetMuted{.muted = false});
    commands.push_back(cmd::After{.delay_ms = delay});
    commands.push_back(cmd::FetchTwitchUser{.access_token = copy_secret(session.access_token),
                                            .generation = generation});

    // These resets come before connect_realtime_if_valid, which sets the link to Connecting or
    // Stopped; afterwards they would overwrite its result.
    state.realtime_link = RealtimeLinkState::Idle;
    state.realtime_attempts = 0;
    state.realtime_was_connected = false;
    state.realtime_jitter = realtime_jitter_seed(session.subject, now);
    connect_realtime_if_valid(state, session, now, commands);

    // Moving the session in comes last, because the steps above still read its tokens, subject and
    // expiry.
    state.auth = auth::SignedIn{SessionState{
        .session = std::move(session),
        .generation = generation,
        .refresh_at = later(now.mono_ms, delay),
        .validate_at = later(now.mono_ms, validate_interval_ms),
        .refresh_failures = 0,
        .refreshing = false,
    }};
}

void load_channel(CoreState& state, const Now& now, Commands& commands) {
    const SessionState* session = state.session();
    if (session == nullptr) {
        return;
    }
    // A pending reload is picked up by on_session_refreshed, which calls this function again with
    // the new token.
    if (!token_valid(session->session, now)) {
        // The web API would refuse the expired ID token; the next refresh loads the channel.
        state.channel_reload_pending = true;
        return;
    }
    state.channel_reload_pending = false;
    // Two requests go out, so two flags are set; on_tick starts no retry while either is still up.
    state.channel_loading = true;
    state.library_loading = true;
    const std::string& channel = session->session.subject;
    commands.push_back(cmd::Api{api_req::ChannelConfiguration{.channel_id = channel}});
    commands.push_back(cmd::Api{api_req::ListVoiceEffects{.channel_id = channel}});
}

void load_app_config(CoreState& state, Commands& commands) {
    // Startup and a finished login both ask for the configuration; this check keeps the second
    // call from sending another request while one runs or after one has succeeded.
    if (state.app_config_received || state.app_config_loading) {
        return;
    }
    state.app_config_loading = true;
    state.app_config_retry_at.reset();
    commands.push_back(cmd::Api{api_req::AppConfig{}});
}

// The session is passed in rather than read from the state, because start_session calls this
// before state.auth holds it.
void connect_realtime_if_valid(CoreState& state, const SignedInSession& session, const Now& now,
                               Commands& commands) {
    if (!token_valid(session, now)) {
        state.realtime_link = RealtimeLinkState::Stopped;
        return;
    }
    commands.push_back(cmd::ConnectRealtime{.channel_id = session.subject,
                                            .id_token = copy_secret(session.id_token)});
    state.realtime_link = RealtimeLinkState::Connecting;
    // The clock for the last frame starts at the attempt, so a new connection does not inherit the
    // age of an earlier one's last frame.
    state.realtime_last_frame_at = now.mono_ms;
}

// Only builds the request. The caller has to send it: the flag set here holds back
// refresh_session_if_due until on_session_refreshed clears it.
ApiRequest refresh_session_now(SessionState& session) {
    session.refreshing = true;
    return api_req::RefreshToken{.twitch_id = session.session.subject,
                                 .refresh_token = copy_secret(session.session.refresh_token),
                                 .generation = session.generation};
}

void refresh_session_if_due(CoreState& state, const Now& now, Commands& commands) {
    SessionState* session = state.session();
    if (session == nullptr || session->refreshing || now.mono_ms < session->refresh_at) {
        return;
    }
    commands.push_back(cmd::Api{refresh_session_now(*session)});
}

void on_session_refreshed(CoreState& state, api_resp::SessionRefreshed answer, const Now& now,
                          Commands& commands) {
    SessionState* session = state.session();
    // Drops an answer that comes after sign-out, belongs to an earlier session or was not being
    // waited for.
    if (session == nullptr || answer.generation != session->generation || !session->refreshing) {
        return;
    }
    session->refreshing = false;

    if (!answer.result) {
        const SignOutReason reason = answer.result.error();
        // Only an unreachable server leaves the session in place for another try; any other reason
        // ends it.
        if (reason != SignOutReason::Unreachable) {
            sign_out(state, reason, commands);
            return;
        }
        session->refresh_failures = saturating_add(session->refresh_failures, std::uint32_t{1});
        // The failure is counted first, so the first wait is 1 s, then 2 s and 4 s; the seventh
        // would be 64 s and is capped at 60 s.
        const std::uint64_t delay = backoff_ms(session->refresh_failures, refresh_backoff_cap_ms);
        session->refresh_at = later(now.mono_ms, delay);
        commands.push_back(cmd::After{.delay_ms = delay});
        return;
    }

    SignedInSession& renewed = *answer.result;
    if (renewed.subject != session->session.subject) {
        // Tokens of another account: keeping this channel's data under the new account would mix
        // two channels, so the streamer signs in again.
        sign_out(state, SignOutReason::SessionExpired, commands);
        return;
    }
    // One success ends the backoff, so a later failure starts again at 1 s.
    session->refresh_failures = 0;
    session->session = std::move(renewed);
    const std::uint64_t delay = refresh_delay_ms(session->session.expires_at, now);
    session->refresh_at = later(now.mono_ms, delay);
    // A clone is sent because the state keeps using its own session. It is taken after the
    // replacement, so the renewed tokens are the ones stored.
    commands.push_back(cmd::StoreLogin{.session = session->session.clone()});
    commands.push_back(cmd::After{.delay_ms = delay});
    // Has to follow the replacement to connect with the new ID token. It also revives a link left
    // Stopped because the token had expired.
    connect_realtime_if_valid(state, session->session, now, commands);
    if (state.channel_reload_pending) {
        load_channel(state, now, commands);
    }
}

// Replacing state.auth destroys the SessionState, so a pointer obtained from state.session() must
// not be used after this call; on_session_refreshed returns directly after it. Without a reason
// the state is plainly signed out.
void sign_out(CoreState& state, std::optional<SignOutReason> reason, Commands& commands) {
    state.auth = auth::SignedOut{.reason = reason};
    state.mic_muted = true;
    commands.push_back(cmd::ClearStoredLogin{});
    commands.push_back(cmd::DisconnectRealtime{});
    state.realtime_link = RealtimeLinkState::Idle;
    state.realtime_attempts = 0;
    push_audio(commands, domain::audio_cmd::SetMuted{.muted = true});

    if (state.settings_save_at) {
        // A voice profile measured moments ago is written now rather than lost.
        state.settings_save_at.reset();
        commands.push_back(cmd::SaveSettings{.settings = state.settings});
    }

    state.drawer.reset();
    state.editing.reset();
    set_preview_effect(state, std::nullopt, commands);
    state.pending_removal.reset();

    remove_every_lane(state, commands);

    // From here on, what was loaded for the channel and its account is emptied, so the next
    // account starts without it. The settings and the app configuration are not reset here.
    state.channel_configuration.reset();
    state.channel_configuration_failure.reset();
    state.channel_loading = false;
    state.library.reset();
    state.library_failure.reset();
    state.library_loading = false;
    state.channel_retry_at.reset();
    state.channel_attempts = 0;

    state.countdowns = domain::Countdowns{};

    state.chat_message_editor = ChatMessageEditor{};
    state.draft_settings.clear();
    state.pending_updates.clear();
    state.channel_reload_pending = false;

    state.twitch_profile.reset();
    state.twitch_profile_failure.reset();
    state.profile_loading = false;
    state.twitch_profile_from_cache = false;
    state.profile_picture = picture::None{};

    state.installed_extensions.reset();
    state.installed_extensions_failure.reset();
    state.installed_extensions_loading = false;
    state.active_extensions.reset();
    state.active_extensions_failure.reset();
    state.active_extensions_loading = false;
    state.extension_activation = activation::Idle{};
    state.extension_activation_failure.reset();
}

}  // namespace qm::core
