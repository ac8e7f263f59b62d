#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::obs {

// The OBS WebSocket server's address: "ws://host:port", "localhost" (any letter case) as
// 127.0.0.1, and a host with a colon that is not yet bracketed put in brackets (IPv6).
//
//     obs_websocket_url("localhost", 4455);  // "ws://127.0.0.1:4455"
std::string obs_websocket_url(std::string_view host, std::uint16_t port);

// The "authentication" text of the Identify message (obs-websocket protocol 5):
// base64(SHA-256(base64(SHA-256(password + salt)) + challenge)), standard alphabet with padding,
// 44 characters. The intermediate secret is wiped before returning.
std::string obs_auth_string(std::string_view password, std::string_view salt,
                            std::string_view challenge);

}  // namespace qm::obs
