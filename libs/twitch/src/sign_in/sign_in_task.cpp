/*
 * Runs a browser sign-in up to the login code, then separately exchanges that code for tokens.
 * run_sign_in makes the secrets, starts the loopback listener, opens the login page and waits for
 * either the listener's report or the time limit. The report arrives through a queue shared with
 * the redirect server, and a guard shuts down both on the way out. The code is returned together
 * with the PKCE verifier, as exchange_login_code needs both.
 */
#include <quillmarsh/net/first_of.hpp>
#include <quillmarsh/twitch/browser_sign_in.hpp>
#include <quillmarsh/twitch/redirect_server.hpp>
#include <quillmarsh/twitch/sign_in_task.hpp>

namespace qm::twitch {

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so setting the system time neither shortens nor extends the time limit.
class SteadyDeadlineClock final : public DeadlineClock {
  public:
    Clock::time_point now() const override { return Clock::now(); }
    net::Awaitable<void> sleep_until(Clock::time_point deadline) override {
        // The deadline is turned into a remaining time when this body runs, so time spent before
        // that is not added to the wait.
        co_await net::sleep_for(deadline - Clock::now());
    }
};

// Stops the listener and refuses late reports on every way out of the sign-in: its end, an
// exception, and the task being cancelled or dropped.
struct ListenerGuard {
    ListenerGuard(std::shared_ptr<net::LoopbackServer> server,
                  std::shared_ptr<RedirectOutcomes> outcomes)
        : server(std::move(server)), outcomes(std::move(outcomes)) {}
    // A copy would stop the listener and close the queue when it was destroyed, while the sign-in
    // was still waiting.
    ListenerGuard(const ListenerGuard&) = delete;
    ListenerGuard& operator=(const ListenerGuard&) = delete;
    ~ListenerGuard() {
        server->stop();
        // A report that comes after this finds the queue closed, and the redirect server then
        // clears its code.
        outcomes->close();
    }

    std::shared_ptr<net::LoopbackServer> server;
    std::shared_ptr<RedirectOutcomes> outcomes;
};

// The port is filled in even when the URL names none, for example 443 for https.
platform::Link link_of(const net::Url& url) {
    return platform::Link{.href = url.href(),
                          .scheme = url.scheme(),
                          .host = url.host(),
                          .host_is_ip_address = url.host_is_ip_address(),
                          .port = url.port_or_default()};
}

// A URL that does not parse and an opener that fails both give false, which the sign-in reports as
// BrowserFailed.
bool open_login_page(platform::LinkOpener& links, std::string login_url) {
    auto url = net::Url::parse(login_url);
    return url && links.open_link(link_of(*url)).has_value();
}

net::Awaitable<SignInResult> run_sign_in(net::Runtime::Executor executor, net::Url web_base,
                                         std::shared_ptr<platform::LinkOpener> links,
                                         std::shared_ptr<DeadlineClock> clock,
                                         BrowserSignInSettings settings) {
    // The pair and the state are new for each sign-in, so a callback left over from an earlier one
    // fails the state check.
    const PkcePair pkce = PkcePair::generate();
    auto context = std::make_shared<const LoginContext>(
        LoginContext{.state = random_token(), .done_url = sign_in_done_url(web_base)});
    // One place is enough, as only the first outcome counts; a later report does not fit and is
    // discarded by its sender.
    auto outcomes = std::make_shared<RedirectOutcomes>(executor, 1);
    // The listener must be running before the login URL is built, because the URL carries its
    // port.
    auto server = start_redirect_server(executor, context, outcomes, settings.connection_limits);
    if (!server) {
        co_return std::unexpected(LoginFailure::StartFailed);
    }
    // Created before the browser is opened, so that the failure return just below also stops the
    // listener.
    const ListenerGuard guard{*server, outcomes};

    if (!open_login_page(
            *links, build_login_url(web_base, (*server)->port(), context->state, pkce.challenge))) {
        co_return std::unexpected(LoginFailure::BrowserFailed);
    }

    // The time limit counts from the moment the browser was asked to show the page.
    const auto deadline = clock->now() + settings.time_limit;
    // (Named first: g++ 12 destroys a temporary made inside a co_await twice.)
    auto received = outcomes->receive();
    auto timeout = clock->sleep_until(deadline);
    auto first = co_await net::first_of(std::move(received), std::move(timeout));
    // The index follows the argument order of first_of: 0 is the queue, 1 the time limit.
    if (first.index() == 1) {
        co_return std::unexpected(LoginFailure::TimedOut);
    }
    std::optional<RedirectOutcome> outcome = std::move(std::get<0>(first));
    if (!outcome) {
        // The redirect server closed the queue: it can accept no connection any more.
        co_return std::unexpected(LoginFailure::StartFailed);
    }
    switch (outcome->kind) {
        case RedirectOutcome::Kind::Code:
            // The pair is const, so the verifier is copied out of it rather than moved.
            co_return LoginCallback{.code = std::move(outcome->code),
                                    .code_verifier = SecretString(pkce.verifier.expose())};
        case RedirectOutcome::Kind::Denied:
            co_return std::unexpected(LoginFailure::Cancelled);
        case RedirectOutcome::Kind::OtherError:
            break;
    }
    co_return std::unexpected(LoginFailure::ServerFailed);
}

}  // namespace

std::shared_ptr<DeadlineClock> steady_deadline_clock() {
    return std::make_shared<SteadyDeadlineClock>();
}

BrowserSignIn::BrowserSignIn(net::Runtime::Executor executor, net::Url web_base,
                             std::shared_ptr<platform::LinkOpener> links,
                             std::shared_ptr<DeadlineClock> clock, BrowserSignInSettings settings)
    : executor_(std::move(executor)),
      web_base_(std::move(web_base)),
      links_(std::move(links)),
      clock_(std::move(clock)),
      settings_(settings) {}

// run_sign_in takes its parameters by value, so the sign-in works on copies and does not refer
// back to this object.
net::Awaitable<SignInResult> BrowserSignIn::sign_in() const {
    return run_sign_in(executor_, web_base_, links_, clock_, settings_);
}

// The callback is taken by value, so its secrets stay alive in the coroutine while the request
// that reads them is pending. The client is only referred to and must outlive the exchange.
net::Awaitable<std::expected<api::CreateTokenResponseData, LoginFailure>> exchange_login_code(
    api::ApiClient& api, LoginCallback callback) {
    auto tokens =
        co_await api.exchange_code(callback.code.expose(), callback.code_verifier.expose());
    if (!tokens) {
        // Rejected is the one failure kept apart; any other token failure is reported as
        // Unreachable.
        co_return std::unexpected(tokens.error() == api::TokenFailure::Rejected
                                      ? LoginFailure::Rejected
                                      : LoginFailure::Unreachable);
    }
    co_return std::move(*tokens);
}

}  // namespace qm::twitch
