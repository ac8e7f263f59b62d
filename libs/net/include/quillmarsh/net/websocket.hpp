#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <quillmarsh/net/http_types.hpp>
#include <quillmarsh/net/net_error.hpp>
#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/net/url.hpp>

namespace qm::net {

struct WebSocketSettings {
    // Extra headers of the upgrade request, each replacing one of the same name.
    HttpHeaders headers{};
    // Name lookup, TCP, TLS (wss) and the upgrade together.
    std::chrono::milliseconds handshake_timeout = std::chrono::seconds(10);
    // A larger message fails the read as NetErrorKind::TooLarge.
    std::size_t max_message_bytes = 1024 * 1024;
    // The closing handshake, whoever starts it (a close frame of the server, the client failing
    // the connection for a protocol violation or a message over the cap, close()): from its
    // start until the server ends the connection; then the socket is closed all the same.
    std::chrono::milliseconds close_timeout = std::chrono::seconds(10);
    TlsTrust trust{};
};

struct WebSocketMessage {
    bool is_text = true;
    std::string data{};
};

// A WebSocket client connection (RFC 6455) over TCP (ws) or TLS (wss), the certificate
// checked as for HTTP. Pings from the server are answered while a read waits; pongs and other
// control frames never reach the caller. One task at a time uses a connection (a read and a
// send may not run at once).
//
//   auto socket = co_await WebSocket::connect(url, {.headers = {{"Authorization", bearer}}});
//   if (!socket) return socket.error();        // UpgradeRefused carries the HTTP status
//   auto message = co_await (*socket)->read(std::chrono::seconds(10));
//   if (!message && message.error().kind == NetErrorKind::Closed) ... close_code
class WebSocket {
  public:
    // Opens and upgrades a connection to a ws or wss URL. A server that answers the upgrade
    // with another status fails with UpgradeRefused and that status; the whole attempt past its
    // deadline fails with ConnectTimedOut.
    static Awaitable<std::expected<std::unique_ptr<WebSocket>, NetError>> connect(
        Url url, WebSocketSettings settings);

    virtual ~WebSocket() = default;

    // The next text or binary message, waiting at most `timeout` (nullopt: no limit); a ping
    // or pong from the server starts the wait again, as the peer is alive. When the server
    // closes, the closing handshake is completed (within close_timeout) and the result is
    // Closed with the server's close code, or without one (a close frame without a code, or
    // the connection ending without a close frame). A frame that breaks the protocol fails as
    // Protocol, a message over the cap as TooLarge, whatever the closing handshake after them
    // gives. After any error the connection is finished.
    virtual Awaitable<std::expected<WebSocketMessage, NetError>> read(
        std::optional<std::chrono::milliseconds> timeout) = 0;

    // Sends one text message. [inside a task]
    virtual Awaitable<std::expected<void, NetError>> send_text(std::string text) = 0;

    // Sends a close frame with `code`, or without a status code when nullopt, and waits for the
    // server's close at most `timeout`; then the connection is released whatever happened.
    virtual Awaitable<void> close(std::optional<std::uint16_t> code,
                                  std::chrono::milliseconds timeout) = 0;
};

}  // namespace qm::net
