/*
 * Turns a NetError into one line of text and sorts out the failures that came before a connection
 * stood. Most kinds give a fixed phrase plus the detail, while a refused upgrade and a close
 * report their own number and leave the detail out.
 */
#include <quillmarsh/net/net_error.hpp>

namespace qm::net {

std::string NetError::message() const {
    const auto with_detail = [this](std::string head) {
        // TooLarge with the detail "head" gives "too large: head"; without a detail the colon goes
        // too.
        return detail.empty() ? head : head + ": " + detail;
    };
    switch (kind) {
        case NetErrorKind::InvalidRequest:
            return with_detail("invalid request");
        case NetErrorKind::Resolve:
            return with_detail("could not resolve the host name");
        case NetErrorKind::Connect:
            return with_detail("could not connect");
        case NetErrorKind::ConnectTimedOut:
            return with_detail("connecting timed out");
        case NetErrorKind::Tls:
            return with_detail("TLS failure");
        case NetErrorKind::TimedOut:
            return with_detail("timed out");
        case NetErrorKind::TooLarge:
            return with_detail("too large");
        case NetErrorKind::Protocol:
            return with_detail("malformed answer");
        case NetErrorKind::ConnectionLost:
            return with_detail("connection lost");
        case NetErrorKind::UpgradeRefused:
            return "the WebSocket upgrade was refused with " + std::to_string(status);
        case NetErrorKind::Handshake:
            return with_detail("WebSocket handshake failed");
        case NetErrorKind::Closed:
            return close_code
                       ? "the connection was closed (code " + std::to_string(*close_code) + ")"
                       : "the connection was closed (no code)";
    }
    // Reached only by a kind that no case names; without a default label, compilers can warn when
    // a new enumerator is left out.
    return with_detail("network error");
}

// TimedOut does not count, even when the HTTP client reports it because the total deadline cut
// connecting short.
bool NetError::is_unreachable() const noexcept {
    return kind == NetErrorKind::Resolve || kind == NetErrorKind::Connect ||
           kind == NetErrorKind::ConnectTimedOut;
}

}  // namespace qm::net
