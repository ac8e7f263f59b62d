#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace qm::net {

enum class NetErrorKind : std::uint8_t {
    // Refused before anything was sent: a bad header, an unsupported URL.
    InvalidRequest,
    // The host name did not resolve.
    Resolve,
    // TCP connection refused, unreachable, reset while connecting.
    Connect,
    // No connection (TCP and TLS) within the connect time-out.
    ConnectTimedOut,
    // The TLS handshake failed: an untrusted certificate, a host name it does not cover.
    Tls,
    // The total deadline of a request, or a read's time-out, passed.
    TimedOut,
    // An answer body or a WebSocket message over its size cap.
    TooLarge,
    // The peer's answer broke HTTP or the WebSocket framing.
    Protocol,
    // The connection broke while sending or receiving.
    ConnectionLost,
    // The server answered a WebSocket upgrade with another status (in `status`).
    UpgradeRefused,
    // The WebSocket handshake answer was not a valid upgrade.
    Handshake,
    // The peer closed the WebSocket, with a close code (in `close_code`) or without one.
    Closed,
};

// A failure of the transport, as a value. `message()` is one line, lower case, without the
// request's URL, fit for a log or an error shown to the streamer.
struct NetError {
    NetError(NetErrorKind kind, std::string detail = {}) : kind(kind), detail(std::move(detail)) {}
    static NetError upgrade_refused(std::uint16_t status) {
        NetError error(NetErrorKind::UpgradeRefused);
        error.status = status;
        return error;
    }
    static NetError closed(std::optional<std::uint16_t> code) {
        NetError error(NetErrorKind::Closed);
        error.close_code = code;
        return error;
    }

    NetErrorKind kind;
    // The underlying library's or the peer's description; empty when the kind says it all.
    std::string detail;
    std::uint16_t status = 0;
    std::optional<std::uint16_t> close_code;

    std::string message() const;

    // Resolve, Connect, ConnectTimedOut: nothing reached a server at that address.
    bool is_unreachable() const noexcept;
};

}  // namespace qm::net
