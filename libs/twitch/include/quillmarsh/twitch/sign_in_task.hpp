#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>

#include <quillmarsh/api-client/api_client.hpp>
#include <quillmarsh/api-records/service_records.hpp>
#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/net/loopback_server.hpp>
#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/net/url.hpp>
#include <quillmarsh/platform/link_policy.hpp>

namespace qm::twitch {

// Why a browser sign-in gave no session. The values are those of the core's signed-out reasons,
// by number; the sign-in yields Cancelled to ServerFailed, the code exchange Unreachable and
// Rejected.
enum class LoginFailure : std::uint8_t {
    SessionExpired = 0,
    Unreachable = 1,
    Rejected = 2,
    Cancelled = 3,
    TimedOut = 4,
    StartFailed = 5,
    BrowserFailed = 6,
    ServerFailed = 7,
};

// A sign-in's success: the authorization code and the PKCE verifier it was asked with, both
// wiped when dropped.
struct LoginCallback {
    SecretString code;
    SecretString code_verifier;
};

using SignInResult = std::expected<LoginCallback, LoginFailure>;

// The time a sign-in waits by; tests put a clock of their own in its place.
class DeadlineClock {
  public:
    virtual ~DeadlineClock() = default;
    // [any thread]
    virtual std::chrono::steady_clock::time_point now() const = 0;
    // Ends once now() has reached `deadline`. [inside a task]
    virtual net::Awaitable<void> sleep_until(std::chrono::steady_clock::time_point deadline) = 0;
};

// The machine's monotonic clock.
std::shared_ptr<DeadlineClock> steady_deadline_clock();

struct BrowserSignInSettings {
    // From the moment the browser was asked to open the login page.
    std::chrono::milliseconds time_limit = std::chrono::seconds(300);
    // Of each connection to the redirect server.
    net::LoopbackServerLimits connection_limits{};
};

// The browser sign-in with PKCE (RFC 7636, S256): every sign_in() starts from scratch with a new
// verifier, state and loopback port, opens the web site's login page in the browser and waits
// for the redirect to the loopback server (start_redirect_server). Nothing is logged.
//
// sign_in() ends with the code and the verifier; Cancelled when the browser came back with
// access denied, ServerFailed with another error; TimedOut when no answer came within the time
// limit; StartFailed when 127.0.0.1 cannot be listened on or a connection to it cannot be
// accepted (out of descriptors); BrowserFailed when the link opener
// refused the login page. Requests that carry no outcome (a favicon, a wrong state, a slow or
// malformed request) are answered and the wait goes on.
//
// To abort a sign-in, cancel its task (Asio's per-operation cancellation, e.g. co_spawn bound to
// a cancellation slot, then emit terminal cancellation): the listener closes at once and the
// verifier is wiped; connections already accepted are answered to their end and their reports
// dropped.
//
//   BrowserSignIn sign_in(runtime->executor(), web_base_url, link_opener);
//   SignInResult result = co_await sign_in.sign_in();
//   if (result) { exchange(result->code, result->code_verifier); }
class BrowserSignIn {
  public:
    // `web_base` is the web site's base URL: the login page and the done page lie below it.
    BrowserSignIn(net::Runtime::Executor executor, net::Url web_base,
                  std::shared_ptr<platform::LinkOpener> links,
                  std::shared_ptr<DeadlineClock> clock = steady_deadline_clock(),
                  BrowserSignInSettings settings = {});

    // One sign-in; the task holds its own copies of what it needs, so this object may go before
    // it ends. [inside a task]
    net::Awaitable<SignInResult> sign_in() const;

  private:
    net::Runtime::Executor executor_;
    net::Url web_base_;
    std::shared_ptr<platform::LinkOpener> links_;
    std::shared_ptr<DeadlineClock> clock_;
    BrowserSignInSettings settings_;
};

// The web API's tokens for a sign-in's code and verifier (both wiped when this ends):
// Unreachable when the API could not be reached, answered 408, 429 or 5xx, or answered
// something unreadable; Rejected for any other status. `api` must outlive the task.
// [inside a task]
net::Awaitable<std::expected<api::CreateTokenResponseData, LoginFailure>> exchange_login_code(
    api::ApiClient& api, LoginCallback callback);

}  // namespace qm::twitch
