#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/twitch/browser_sign_in.hpp>
#include <quillmarsh/twitch/redirect_server.hpp>

namespace qm::twitch {

namespace {

// The request line carries the code in the clear.
void wipe(std::string& head) {
    SecretString{std::move(head)};
}

std::optional<RedirectOutcome> report_of(CallbackOutcome& parsed) {
    using Kind = CallbackOutcome::Kind;
    switch (parsed.kind) {
        case Kind::Code:
            return RedirectOutcome{RedirectOutcome::Kind::Code, std::move(parsed.code)};
        case Kind::Denied:
            return RedirectOutcome{RedirectOutcome::Kind::Denied};
        case Kind::OtherError:
            return RedirectOutcome{RedirectOutcome::Kind::OtherError};
        case Kind::StateMismatch:
        case Kind::NotCallback:
        case Kind::Malformed:
            break;
    }
    return std::nullopt;
}

}  // namespace

net::LoopbackReply redirect_reply(std::expected<std::string, net::RequestHeadFailure> head,
                                  std::shared_ptr<const LoginContext> context,
                                  std::shared_ptr<RedirectOutcomes> outcomes) {
    if (!head || !is_valid_utf8(*head)) {
        if (head) {
            wipe(*head);
        }
        return net::LoopbackReply{.bytes = loopback_bad_request()};
    }
    CallbackOutcome parsed = parse_login_callback(context->state, *head);
    wipe(*head);
    net::LoopbackReply reply{.bytes = loopback_answer(parsed, context->done_url)};
    if (auto report = report_of(parsed)) {
        // Shared, because the reply's callback must be copyable; the last owner wipes the code.
        auto outcome = std::make_shared<RedirectOutcome>(std::move(*report));
        reply.after_close = [outcomes = std::move(outcomes), outcome] {
            // A full queue means the sign-in has its outcome already: it takes only the first.
            if (!outcomes->try_send(*outcome)) {
                outcome->code.clear();
            }
        };
    }
    return reply;
}

std::expected<std::shared_ptr<net::LoopbackServer>, net::NetError> start_redirect_server(
    net::Runtime::Executor executor, std::shared_ptr<const LoginContext> context,
    std::shared_ptr<RedirectOutcomes> outcomes, net::LoopbackServerLimits limits) {
    // A server that can accept no more connections can bring no outcome: closing the queue
    // tells the waiting sign-in so.
    auto on_accept_failure = [outcomes](const net::NetError&) { outcomes->close(); };
    return net::LoopbackServer::start(
        std::move(executor),
        [context = std::move(context), outcomes = std::move(outcomes)](auto head) {
            return redirect_reply(std::move(head), context, outcomes);
        },
        limits, std::move(on_accept_failure));
}

}  // namespace qm::twitch
