// The obs-websocket protocol 5 client: op 0 Hello, 1 Identify, 2 Identified, 6 Request,
// 7 RequestResponse. Which wait saw a fault decides its kind, so the same fault (a time-out, a
// close) reads differently while awaiting the Hello, the Identified or an answer.
//
// Note for every coroutine here: g++ 12 miscompiles a co_await inside ?: and destroys a
// temporary made inside a co_await twice, so arguments are named locals moved in.
#include <variant>

#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_writer.hpp>
#include <quillmarsh/net/url.hpp>
#include <quillmarsh/obs/obs_client.hpp>
#include <quillmarsh/obs/obs_connection.hpp>

namespace qm::obs {
namespace {

using Kind = ObsClientError::Kind;
using std::chrono::milliseconds;

constexpr std::uint64_t op_hello = 0;
constexpr std::uint64_t op_identify = 1;
constexpr std::uint64_t op_identified = 2;
constexpr std::uint64_t op_request = 6;
constexpr std::uint64_t op_request_response = 7;

// Both codes get a kind of their own only while connect() waits for Identified. The same code
// during the Hello wait or a request is reported as plain Closed.
constexpr std::uint16_t close_authentication_failed = 4009;
constexpr std::uint16_t close_unsupported_rpc_version = 4010;

// The connection ended: the server's close code when its close frame had one.
struct Ended {
    std::optional<std::uint16_t> close_code;
};
struct WaitTimedOut {};
using Incoming = std::variant<JsonValue, Ended, WaitTimedOut, ObsClientError>;

// Sets the kind alone; code, comment and detail keep their defaults for the caller to fill in.
ObsClientError error_of(Kind kind) {
    return ObsClientError{.kind = kind};
}

// The op must be held as an unsigned integer. A message without an op, or with one written as 0.0,
// matches nothing, not even op_hello.
bool has_op(const JsonValue& message, std::uint64_t op) {
    const JsonValue* value = message.find("op");
    const std::uint64_t* number = value == nullptr ? nullptr : value->as_unsigned();
    return number != nullptr && *number == op;
}

// The result points into `message`, so it must not outlive it; null means the message carries no
// "d".
const JsonValue* data_of(const JsonValue& message) {
    return message.find("d");
}

std::string envelope(std::uint64_t op, JsonObject data) {
    JsonWriter writer;
    writer.value(JsonValue(JsonObject{{"d", JsonValue(std::move(data))}, {"op", op}}));
    return std::move(writer).take();
}

// The next JSON message within `timeout`. Binary and control frames are passed over inside the
// same wait; only a JSON message ends it.
net::Awaitable<Incoming> read_message(net::WebSocket& socket, milliseconds timeout) {
    // One fixed deadline covers the whole call. With a timeout of 1500 ms and a binary frame
    // arriving after 400 ms, the next read gets about 1100 ms, so a stream of skipped frames
    // cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto remaining =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        // The cast drops fractions of a millisecond, so less than 1 ms left already counts as
        // timed out and no read is started with a zero timeout.
        if (remaining <= milliseconds::zero()) {
            co_return WaitTimedOut{};
        }
        auto message = co_await socket.read(remaining);
        if (!message) {
            if (message.error().kind == net::NetErrorKind::TimedOut) {
                co_return WaitTimedOut{};
            }
            if (message.error().kind == net::NetErrorKind::Closed) {
                co_return Ended{message.error().close_code};
            }
            // Every other read error also counts as the end of the connection, with no close code
            // to judge by.
            co_return Ended{};
        }
        if (!message->is_text) {
            continue;
        }
        auto json = read_json(message->data);
        if (!json) {
            co_return ObsClientError{.kind = Kind::Malformed,
                                     .detail = "not JSON: " + json.error().message()};
        }
        co_return std::move(*json);
    }
}

// Splits failures by whether an answer came back. Without a usable connection the result is
// Unreachable; a server that answered but did not complete a WebSocket upgrade, such as one
// replying 404, is reported as UnsupportedRpcVersion. There is no default label, so a compiler
// that warns about unhandled enumerators can point out a newly added one.
Kind connect_failure_kind(const net::NetError& error) {
    switch (error.kind) {
        case net::NetErrorKind::InvalidRequest:
        case net::NetErrorKind::Resolve:
        case net::NetErrorKind::Connect:
        case net::NetErrorKind::ConnectTimedOut:
        case net::NetErrorKind::TimedOut:
        case net::NetErrorKind::ConnectionLost:
        case net::NetErrorKind::Tls:
            return Kind::Unreachable;
        case net::NetErrorKind::UpgradeRefused:
        case net::NetErrorKind::Handshake:
        case net::NetErrorKind::Protocol:
        case net::NetErrorKind::TooLarge:
        case net::NetErrorKind::Closed:
            break;
    }
    return Kind::UnsupportedRpcVersion;
}

// A close frame after a bad Hello; its own failure does not matter.
net::Awaitable<void> give_up(std::unique_ptr<net::WebSocket> socket, milliseconds timeout) {
    // This coroutine owns the socket, so the socket is destroyed once the close has finished or
    // run out of time. No status code is passed.
    co_await socket->close(std::nullopt, timeout);
}

// Builds the error from whatever parts of the status are usable, so a damaged status still yields
// RequestFailed. An absent comment stays unset, while an empty one is kept as an empty string.
ObsClientError request_failure(const JsonValue* status) {
    ObsClientError error = error_of(Kind::RequestFailed);
    if (status == nullptr) {
        return error;
    }
    if (const JsonValue* code = status->find("code")) {
        // The range check comes before the narrowing cast: 70000 would otherwise wrap to 4464 and
        // look like a real code. A value out of range leaves the default code in place.
        if (const std::uint64_t* value = code->as_unsigned(); value != nullptr && *value <= 65535) {
            error.code = static_cast<std::uint16_t>(*value);
        }
    }
    if (const JsonValue* comment = status->find("comment")) {
        if (const std::string* text = comment->as_string()) {
            error.comment = *text;
        }
    }
    return error;
}

}  // namespace

// Expects a socket that has already been identified; connect() builds the client only after that.
// The timeout is kept for each later wait for an answer and for the close.
ObsClient::ObsClient(std::unique_ptr<net::WebSocket> socket, milliseconds timeout)
    : socket_(std::move(socket)), timeout_(timeout) {}

ObsClient::~ObsClient() = default;

// Opens the socket, waits for the Hello, sends Identify and waits for Identified, and creates the
// client only at the end. `password` is a view that is read after several suspensions, so the
// caller must keep its characters alive until the coroutine finishes. The timeout applies to each
// step anew, so the whole call can last longer than `timeout`.
net::Awaitable<std::expected<ObsClient, ObsClientError>> ObsClient::connect(
    std::string host, std::uint16_t port, std::optional<std::string_view> password,
    milliseconds timeout) {
    auto url = net::Url::parse(obs_websocket_url(host, port));
    // A host text that forms no address ends here, before any network traffic.
    if (!url || url->host().empty()) {
        co_return std::unexpected(error_of(Kind::Unreachable));
    }
    net::WebSocketSettings settings{.handshake_timeout = timeout, .close_timeout = timeout};
    auto opened = co_await net::WebSocket::connect(std::move(*url), std::move(settings));
    if (!opened) {
        co_return std::unexpected(error_of(connect_failure_kind(opened.error())));
    }
    std::unique_ptr<net::WebSocket> socket = std::move(*opened);

    Incoming hello = co_await read_message(*socket, timeout);
    // The connection is already gone, so no close frame is sent, and the close code is not looked
    // at.
    if (std::holds_alternative<Ended>(hello)) {
        co_return std::unexpected(error_of(Kind::Closed));
    }
    const JsonValue* hello_message = std::get_if<JsonValue>(&hello);
    // A null pointer here means a time-out or text that is not JSON. Both are treated like a wrong
    // first message: the peer does not speak the expected protocol.
    if (hello_message == nullptr || !has_op(*hello_message, op_hello)) {
        co_await give_up(std::move(socket), timeout);
        co_return std::unexpected(error_of(Kind::UnsupportedRpcVersion));
    }

    // The Identify asks for protocol version 1 and for no events. "authentication" is added below
    // only if the Hello carries a challenge.
    JsonObject identify{{"rpcVersion", 1}, {"eventSubscriptions", 0}};
    const JsonValue* hello_data = data_of(*hello_message);
    const JsonValue* challenge_data =
        hello_data == nullptr ? nullptr : hello_data->find("authentication");
    // Only an object counts as a challenge. Without one, a given password is left unused and is
    // not sent in any form.
    if (challenge_data != nullptr && challenge_data->is_object()) {
        if (!password) {
            co_await give_up(std::move(socket), timeout);
            co_return std::unexpected(error_of(Kind::PasswordRequired));
        }
        const JsonValue* salt = challenge_data->find("salt");
        const JsonValue* challenge = challenge_data->find("challenge");
        const std::string* salt_text = salt == nullptr ? nullptr : salt->as_string();
        const std::string* challenge_text = challenge == nullptr ? nullptr : challenge->as_string();
        // The text pointers lead into `hello`, which stays alive here. An absent or non-string
        // salt or challenge is hashed as empty text, leaving the server to refuse the result.
        identify.emplace("authentication",
                         obs_auth_string(*password, salt_text ? *salt_text : std::string_view(),
                                         challenge_text ? *challenge_text : std::string_view()));
    }
    std::string identify_text = envelope(op_identify, std::move(identify));
    auto sent = co_await socket->send_text(std::move(identify_text));
    if (!sent) {
        co_return std::unexpected(error_of(Kind::Closed));
    }

    // Every other JSON message is skipped, and the wait starts again after it.
    while (true) {
        // Each JSON message that is not Identified buys a fresh timeout: with 1500 ms, an event
        // after 1400 ms moves the limit to about 2900 ms. Binary frames do not, because
        // read_message skips them within its own deadline.
        Incoming answer = co_await read_message(*socket, timeout);
        if (const auto* message = std::get_if<JsonValue>(&answer)) {
            if (has_op(*message, op_identified)) {
                co_return ObsClient(std::move(socket), timeout);
            }
            continue;
        }
        if (const auto* ended = std::get_if<Ended>(&answer)) {
            // An unset close code compares unequal to both constants and so falls through to
            // Closed.
            if (ended->close_code == close_authentication_failed) {
                co_return std::unexpected(error_of(Kind::AuthenticationFailed));
            }
            if (ended->close_code == close_unsupported_rpc_version) {
                co_return std::unexpected(error_of(Kind::UnsupportedRpcVersion));
            }
            co_return std::unexpected(error_of(Kind::Closed));
        }
        if (std::holds_alternative<WaitTimedOut>(answer)) {
            co_return std::unexpected(error_of(Kind::TimedOut));
        }
        // The one alternative left is the Malformed error from read_message, passed on with its
        // detail text.
        co_return std::unexpected(std::get<ObsClientError>(std::move(answer)));
    }
}

// Sends one request and reads until the response with the same id arrives. Requests on one client
// must run one after another: the loop discards messages with other ids, including an answer that
// a second pending request would be waiting for.
net::Awaitable<std::expected<JsonValue, ObsClientError>> ObsClient::request(
    std::string request_type, JsonValue data) {
    // The socket is null once close() has taken it, so a later request fails as Closed without
    // sending.
    if (!socket_) {
        co_return std::unexpected(error_of(Kind::Closed));
    }
    // Each request gets a new id, so a late answer to an earlier one cannot be taken for this
    // one's.
    ++request_counter_;
    const std::string id = "qm-" + std::to_string(request_counter_);
    std::string text = envelope(op_request, JsonObject{{"requestType", std::move(request_type)},
                                                       {"requestId", id},
                                                       {"requestData", std::move(data)}});
    auto sent = co_await socket_->send_text(std::move(text));
    if (!sent) {
        co_return std::unexpected(error_of(Kind::Closed));
    }
    while (true) {
        Incoming answer = co_await read_message(*socket_, timeout_);
        if (std::holds_alternative<Ended>(answer)) {
            co_return std::unexpected(error_of(Kind::Closed));
        }
        if (std::holds_alternative<WaitTimedOut>(answer)) {
            co_return std::unexpected(error_of(Kind::TimedOut));
        }
        if (auto* error = std::get_if<ObsClientError>(&answer)) {
            co_return std::unexpected(std::move(*error));
        }
        const JsonValue& message = std::get<JsonValue>(answer);
        const JsonValue* d = data_of(message);
        const JsonValue* answer_id = d == nullptr ? nullptr : d->find("requestId");
        const std::string* answer_id_text = answer_id == nullptr ? nullptr : answer_id->as_string();
        // The op is tested as well as the id, because a message of another kind may carry the same
        // requestId. An id sent as a number does not match either.
        if (!has_op(message, op_request_response) || answer_id_text == nullptr ||
            *answer_id_text != id) {
            continue;
        }
        // `d` cannot be null here: answer_id_text was found through it.
        const JsonValue* status = d->find("requestStatus");
        const JsonValue* result = status == nullptr ? nullptr : status->find("result");
        // Success needs a boolean true. An absent status, an absent result or a string such as
        // "yes" is a refusal, while a code beside a true result is ignored.
        if (result == nullptr || result->as_bool() == nullptr || !*result->as_bool()) {
            co_return std::unexpected(request_failure(status));
        }
        const JsonValue* response = d->find("responseData");
        // Callers get an empty object when there is no data, so they need not handle null.
        if (response == nullptr || response->is_null()) {
            co_return JsonValue(JsonObject{});
        }
        co_return *response;
    }
}

net::Awaitable<void> ObsClient::close() {
    if (!socket_) {
        co_return;
    }
    // Moving the socket out before the first suspension empties the member at once, so a second
    // close() returns immediately and a request() started meanwhile reports Closed. The local then
    // destroys the socket when the close is done.
    std::unique_ptr<net::WebSocket> socket = std::move(socket_);
    co_await socket->close(std::nullopt, timeout_);
}

}  // namespace qm::obs
