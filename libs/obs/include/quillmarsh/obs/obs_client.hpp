#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/json/json_value.hpp>
#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/net/websocket.hpp>

// One identified connection to OBS Studio's WebSocket server (obs-websocket protocol 5, plain
// ws): Hello, Identify (with the salted challenge answer when the server asks for one),
// Identified; then requests strictly one at a time, each matched to its answer by its id; then
// close. It subscribes to no events and sends no batches. Every wait on the server is bounded by
// the time-out given to connect, afresh for each message.
//
//     auto client = co_await ObsClient::connect("localhost", 4455, password, 5s);
//     if (!client) co_return client.error();                  // ObsClientError
//     auto version = co_await client->request("GetVersion", JsonObject{});
//     co_await client->close();
namespace qm::obs {

struct ObsClientError {
    enum class Kind : std::uint8_t {
        // Nothing accepted the connection in time, a transport failure while opening, or no
        // valid address could be formed from the host.
        Unreachable,
        // The server asks for authentication and no password was given.
        PasswordRequired,
        // The server closed with 4009 while identifying.
        AuthenticationFailed,
        // The upgrade was refused or broken, the first message was no Hello, or the server
        // closed with 4010 while identifying.
        UnsupportedRpcVersion,
        // No message within the time-out while identifying or awaiting an answer.
        TimedOut,
        // The connection ended, or a send failed.
        Closed,
        // The server refused a request: `code` and `comment`.
        RequestFailed,
        // A text frame that is not JSON: `detail` is "not JSON: " and the reader's description.
        Malformed,
    };

    Kind kind;
    std::uint16_t code = 0;
    std::optional<std::string> comment{};
    std::string detail{};

    friend bool operator==(const ObsClientError&, const ObsClientError&) = default;
};

// One client belongs to one task; nothing in it is locked.
class ObsClient {
  public:
    // Connects to ws://host:port and identifies. The password is only read for the
    // authentication string; the client keeps no copy. [inside a task]
    static net::Awaitable<std::expected<ObsClient, ObsClientError>> connect(
        std::string host, std::uint16_t port, std::optional<std::string_view> password,
        std::chrono::milliseconds timeout);

    ObsClient(ObsClient&&) noexcept = default;
    ObsClient& operator=(ObsClient&&) noexcept = default;
    ~ObsClient();

    // Sends one request (id "qm-N", N counting from 1 per connection) and waits for its answer:
    // the response data (an empty object when none), or RequestFailed when the server refused
    // it. After RequestFailed the connection is still usable. [inside a task]
    net::Awaitable<std::expected<JsonValue, ObsClientError>> request(std::string request_type,
                                                                     JsonValue data);

    // Sends a close frame without a status code (bounded by the time-out) and releases the
    // connection, whatever happens; the client is of no further use. [inside a task]
    net::Awaitable<void> close();

  private:
    ObsClient(std::unique_ptr<net::WebSocket> socket, std::chrono::milliseconds timeout);

    std::unique_ptr<net::WebSocket> socket_;
    std::chrono::milliseconds timeout_;
    std::uint64_t request_counter_ = 0;
};

}  // namespace qm::obs
