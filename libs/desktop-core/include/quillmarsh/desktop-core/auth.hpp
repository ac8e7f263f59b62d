#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include <quillmarsh/desktop-core/session.hpp>

namespace qm::core {

// Why the streamer is signed out; the sign-in screen shows its text.
enum class SignOutReason : std::uint8_t {
    SessionExpired = 0,
    Unreachable = 1,
    Rejected = 2,
    Cancelled = 3,
    TimedOut = 4,
    StartFailed = 5,
    BrowserOpenFailed = 6,
    ServerFailed = 7,
};

// "Your session expired. Please log in again." and the others; empty for a value outside the
// eight.
std::string_view sign_out_text(SignOutReason reason) noexcept;

// The signed-in session as the core keeps it. Deadlines are monotonic milliseconds.
struct SessionState {
    SignedInSession session;
    // The session counter's value when this session started; refresh and Twitch answers for
    // another generation are dropped.
    std::uint64_t generation = 0;
    std::uint64_t refresh_at = 0;
    std::uint64_t validate_at = 0;
    std::uint32_t refresh_failures = 0;  // consecutive refreshes that could not reach the web API
    bool refreshing = false;             // at most one refresh runs at a time

    friend bool operator==(const SessionState&, const SessionState&) = default;
};

namespace auth {

struct SignedOut {
    std::optional<SignOutReason> reason;
    friend bool operator==(const SignedOut&, const SignedOut&) = default;
};

// The browser sign-in runs; its result must carry `attempt`.
struct WaitingForBrowser {
    std::uint64_t attempt = 0;
    friend bool operator==(const WaitingForBrowser&, const WaitingForBrowser&) = default;
};

// The code from the browser is being exchanged for tokens.
struct ExchangingCode {
    std::uint64_t attempt = 0;
    friend bool operator==(const ExchangingCode&, const ExchangingCode&) = default;
};

struct SignedIn {
    SessionState session;
    friend bool operator==(const SignedIn&, const SignedIn&) = default;
};

}  // namespace auth

using AuthState =
    std::variant<auth::SignedOut, auth::WaitingForBrowser, auth::ExchangingCode, auth::SignedIn>;

}  // namespace qm::core
