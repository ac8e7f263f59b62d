#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/net/async_queue.hpp>
#include <quillmarsh/net/loopback_server.hpp>
#include <quillmarsh/net/net_error.hpp>
#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/net/url.hpp>

namespace qm::twitch {

// What one browser sign-in expects of the redirect: the state it put into the login address,
// and where to send the browser once the code has arrived (none: the closing page is shown).
// Shared read-only by the sign-in and every connection.
struct LoginContext {
    std::string state;
    std::optional<net::Url> done_url;
};

// What the browser brought back. The code is a secret: wiped wherever the outcome is dropped.
struct RedirectOutcome {
    enum class Kind : std::uint8_t { Code, Denied, OtherError };
    Kind kind = Kind::OtherError;
    SecretString code{};  // Code only
};

// The sign-in's queue of outcomes; it has room for one.
using RedirectOutcomes = net::AsyncQueue<RedirectOutcome>;

// The answer to one connection of the redirect server, given its request head (or why there is
// none): the bytes to write and, for a code, a denial or another error with the right state,
// the report to `outcomes` that is made once the connection has been closed, so the browser has
// its answer first. A report that finds the queue full or closed (the sign-in already has its
// outcome, or has ended) is dropped, and a code in it wiped. The head is wiped once read.
// [any thread]
net::LoopbackReply redirect_reply(std::expected<std::string, net::RequestHeadFailure> head,
                                  std::shared_ptr<const LoginContext> context,
                                  std::shared_ptr<RedirectOutcomes> outcomes);

// The one-shot HTTP/1.1 server on 127.0.0.1 (port chosen by the system) that receives the
// browser's redirect after the sign-in: every connection gets one request head (at most 8,192
// bytes within 5 seconds by default), one answer from redirect_reply, and is closed; nothing is
// logged and nothing the browser sends ends the server. Stop it (or drop it) to stop accepting;
// connections already accepted are answered to their end. When a connection cannot be accepted
// (out of descriptors), the server stops and closes `outcomes`, so a receive() waiting there
// ends with nullopt. Fails when 127.0.0.1 cannot be listened on.
//
//   auto outcomes = std::make_shared<RedirectOutcomes>(runtime->executor(), 1);
//   auto server = start_redirect_server(runtime->executor(), context, outcomes).value();
//   open_login_page(server->port());
//   std::optional<RedirectOutcome> outcome = co_await outcomes->receive();
std::expected<std::shared_ptr<net::LoopbackServer>, net::NetError> start_redirect_server(
    net::Runtime::Executor executor, std::shared_ptr<const LoginContext> context,
    std::shared_ptr<RedirectOutcomes> outcomes, net::LoopbackServerLimits limits = {});

}  // namespace qm::twitch
