/*
 * Runs the web API's realtime channel as a state machine that the caller advances one step at a
 * time. A call of next_batch does the work of the current state and returns its events. Connect
 * leads to Open, or to Backoff on failure; Open reads one frame per step until a read fails, then
 * drops to Backoff; Backoff waits and returns to Connect. There is no final state: errors are
 * logged and shown as Disconnected, and the caller ends the session by no longer asking for
 * batches.
 */
#include <algorithm>
#include <utility>

#include <quillmarsh/api-client/api_base_url.hpp>
#include <quillmarsh/api-client/realtime_session.hpp>

#include "application_id.hpp"

// Note for every coroutine here: g++ 12 miscompiles a co_await inside ?: and destroys a
// temporary made inside a co_await twice, so arguments are named locals.
namespace qm::api {
namespace {

RealtimeEvent event_of(RealtimeEvent::Kind kind) {
    return RealtimeEvent{.kind = kind, .frame = {}};
}

}  // namespace

RealtimeError RealtimeError::from_net(const net::NetError& error) {
    switch (error.kind) {
        case net::NetErrorKind::UpgradeRefused:
            return upgrade_refused(error.status);
        case net::NetErrorKind::ConnectTimedOut:
        case net::NetErrorKind::TimedOut:
            // Both timeouts become one kind, so the result does not tell whether connecting or a
            // later wait ran out.
            return timed_out();
        case net::NetErrorKind::Closed:
            return closed(error.close_code);
        case net::NetErrorKind::ConnectionLost:
            // Reset without a closing handshake.
            return closed(std::nullopt);
        default:
            return transport(error.message());
    }
}

std::string RealtimeError::message() const {
    switch (kind_) {
        case Kind::InvalidUrl:
            return "invalid realtime URL: " + cause_;
        case Kind::UpgradeRefused:
            return "the realtime upgrade was refused with " + std::to_string(status_);
        case Kind::Closed:
            // Close code 1000 reads "(code Some(1000))", and a connection lost without a closing
            // handshake reads "(code None)".
            return "the realtime connection was closed (code " +
                   (close_code_ ? "Some(" + std::to_string(*close_code_) + ")"
                                : std::string("None")) +
                   ")";
        case Kind::TimedOut:
            return "the realtime connection timed out";
        case Kind::Transport:
            return "realtime transport error: " + cause_;
    }
    return {};
}

// Derives the channel's URL from the HTTP base URL, keeping its level of encryption: https becomes
// wss and http becomes ws. A base that is already ws or wss is accepted, and any other scheme is
// an error.
std::expected<net::Url, RealtimeError> build_realtime_url(const net::Url& base_url,
                                                          std::string_view channel_id) {
    const std::string& scheme = base_url.scheme();
    std::string_view target;
    if (scheme == "http" || scheme == "ws") {
        target = "ws";
    } else if (scheme == "https" || scheme == "wss") {
        target = "wss";
    } else {
        return std::unexpected(RealtimeError::invalid_url("unsupported scheme " + scheme));
    }
    auto url = endpoint_url(base_url, {"channels", channel_id, "events"}).with_scheme(target);
    if (!url) {
        return std::unexpected(
            RealtimeError::invalid_url("cannot switch " + scheme + " to " + std::string(target)));
    }
    return std::move(*url);
}

// config is read again after the socket is connected, so it must stay alive until this coroutine
// has finished.
net::Awaitable<std::expected<std::unique_ptr<RealtimeConnection>, RealtimeError>> connect_realtime(
    const RealtimeConfig& config, std::string_view channel_id, const SecretString& id_token) {
    auto url = build_realtime_url(config.base_url, channel_id);
    if (!url) {
        co_return std::unexpected(std::move(url.error()));
    }
    std::string bearer_text = "Bearer ";
    bearer_text += id_token.expose();
    const SecretString bearer(std::move(bearer_text));
    // Checked before the headers are built. The error names the problem without quoting the token,
    // because next_batch logs it.
    if (!net::is_valid_header_value(bearer.expose())) {
        co_return std::unexpected(
            RealtimeError::transport("the id token is not a valid header value"));
    }
    if (!net::is_valid_header_value(config.user_agent)) {
        co_return std::unexpected(
            RealtimeError::transport("the user agent is not a valid header value"));
    }
    net::WebSocketSettings settings;
    settings.headers.push_back({"Authorization", std::string(bearer.expose())});
    settings.headers.push_back({"User-Agent", config.user_agent});
    settings.headers.push_back({"x-client-id", std::string(application_id)});
    settings.handshake_timeout = config.timings.connect_timeout;
    // The connect timeout also limits the closing handshake.
    settings.close_timeout = config.timings.connect_timeout;
    settings.trust = config.trust;
    auto socket = co_await net::WebSocket::connect(std::move(*url), std::move(settings));
    if (!socket) {
        co_return std::unexpected(RealtimeError::from_net(socket.error()));
    }
    co_return std::make_unique<RealtimeConnection>(std::move(*socket), config.timings);
}

// Returns the next usable frame. Binary messages and text that does not decode are skipped, and
// the following read starts with the full idle limit again, so only a failed read ends in an
// error.
net::Awaitable<std::expected<RealtimeFrame, RealtimeError>> RealtimeConnection::next_frame() {
    while (true) {
        auto message = co_await socket_->read(idle_limit_);
        if (!message) {
            co_return std::unexpected(RealtimeError::from_net(message.error()));
        }
        if (!message->is_text) {
            continue;
        }
        auto frame = decode_realtime_frame(message->data);
        if (!frame) {
            continue;
        }
        if (const auto* hello = std::get_if<RealtimeHello>(&*frame)) {
            // 64-bit arithmetic: the largest heartbeat still gives a finite limit.
            const std::int64_t beats = 2 * std::max<std::int64_t>(1, hello->heartbeat_seconds);
            // Allows two heartbeats of silence from the next read on: 30 gives 60 units. Zero or a
            // negative number counts as 1 and gives 2 units, so the limit cannot drop to zero.
            idle_limit_ = timings_.heartbeat_unit * beats;
        }
        co_return std::move(*frame);
    }
}

// Gives two events after a successful connect and one in every other case, never none. The state
// changes only after the awaited work is done, so an abandoned step can be started again. Calls
// must not overlap, since they share the state and the connection.
net::Awaitable<std::vector<RealtimeEvent>> RealtimeSession::next_batch() {
    std::vector<RealtimeEvent> batch;
    switch (state_) {
        case State::Connect: {
            // The step's own copy of the token, wiped when the step ends or is abandoned.
            const SecretString token(id_token_.expose());
            auto connection = co_await connect_realtime(*config_, channel_id_, token);
            if (connection) {
                connection_ = std::move(*connection);
                state_ = State::Open;
                // After a Backoff step the caller has already been told Connecting, so it must
                // accept the event twice in a row.
                batch.push_back(event_of(RealtimeEvent::Kind::Connecting));
                batch.push_back(event_of(RealtimeEvent::Kind::Connected));
            } else {
                log("realtime connect failed", connection.error());
                state_ = State::Backoff;
                batch.push_back(event_of(RealtimeEvent::Kind::Disconnected));
            }
            break;
        }
        case State::Open: {
            auto frame = co_await connection_->next_frame();
            if (frame) {
                batch.push_back(
                    RealtimeEvent{.kind = RealtimeEvent::Kind::Frame, .frame = std::move(*frame)});
            } else {
                log("realtime connection closed", frame.error());
                // Dropped before the backoff, so no dead socket is held during the wait.
                connection_.reset();
                state_ = State::Backoff;
                batch.push_back(event_of(RealtimeEvent::Kind::Disconnected));
            }
            break;
        }
        case State::Backoff: {
            // The wait is the same each time and does not grow with repeated failures.
            co_await net::sleep_for(config_->timings.backoff);
            state_ = State::Connect;
            batch.push_back(event_of(RealtimeEvent::Kind::Connecting));
            break;
        }
    }
    co_return batch;
}

}  // namespace qm::api
