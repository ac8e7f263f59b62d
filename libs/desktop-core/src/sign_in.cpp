/*
 * Moves state.auth through a login: from signed out to waiting for the browser, then to exchanging
 * the code, and finally to a started session or back to signed out. Each start takes a new attempt
 * number. A code or a result counts only if it carries the number of the running attempt, so late
 * answers from a cancelled login change nothing.
 */
#include "update_steps.hpp"

namespace qm::core {
namespace {

// The attempt the running sign-in must answer with; none when no sign-in runs.
std::optional<std::uint64_t> running_attempt(const AuthState& auth) {
    if (const auto* waiting = std::get_if<auth::WaitingForBrowser>(&auth)) {
        return waiting->attempt;
    }
    if (const auto* exchanging = std::get_if<auth::ExchangingCode>(&auth)) {
        return exchanging->attempt;
    }
    return std::nullopt;
}

}  // namespace

void on_start_login(CoreState& state, Commands& commands) {
    // A second press during a login, or one while signed in, is ignored.
    if (!std::holds_alternative<auth::SignedOut>(state.auth)) {
        return;
    }
    const std::uint64_t attempt = ++state.login_attempts;
    state.auth = auth::WaitingForBrowser{.attempt = attempt};
    commands.push_back(cmd::StartLogin{.attempt = attempt});
}

void on_cancel_login(CoreState& state, Commands& commands) {
    const auto attempt = running_attempt(state.auth);
    if (!attempt) {
        return;
    }
    commands.push_back(cmd::AbortLogin{.attempt = *attempt});
    // Leaves no reason, as the user ended the login, and a new one can start at once because
    // on_start_login asks only for SignedOut.
    state.auth = auth::SignedOut{};
}

void on_login_code(CoreState& state, msg::LoginCodeReceived message, Commands& commands) {
    const auto* waiting = std::get_if<auth::WaitingForBrowser>(&state.auth);
    if (waiting == nullptr || waiting->attempt != message.attempt) {
        return;  // the code and verifier are wiped with the message
    }
    // This assignment destroys the object that waiting points to, so the number is taken from the
    // message.
    state.auth = auth::ExchangingCode{.attempt = message.attempt};
    commands.push_back(cmd::ExchangeLoginCode{.code = std::move(message.code),
                                              .code_verifier = std::move(message.code_verifier)});
}

void on_login_finished(CoreState& state, msg::LoginFinished message, const Now& now,
                       Commands& commands) {
    // Covers both stages, so a login can also fail while the browser step is still open.
    const auto attempt = running_attempt(state.auth);
    if (!attempt || *attempt != message.attempt) {
        return;  // an answer for an earlier sign-in; a session in it is wiped with the message
    }
    if (!message.result) {
        state.auth = auth::SignedOut{.reason = message.result.error()};
        return;
    }
    // The copy for storage must be taken before the next line moves the session away.
    commands.push_back(cmd::StoreLogin{.session = message.result->clone()});
    start_session(state, std::move(*message.result), now, commands);
    // Needs the session already in the state: load_channel returns without a request when there is
    // none.
    load_channel(state, now, commands);
    load_app_config(state, commands);
}

}  // namespace qm::core
