#include <sodium.h>

#include <quillmarsh/base/ascii_text.hpp>
#include <quillmarsh/base/crypto.hpp>
#include <quillmarsh/obs/obs_connection.hpp>

namespace qm::obs {

std::string obs_websocket_url(std::string_view host, std::uint16_t port) {
    const std::string port_text = std::to_string(port);
    if (equals_ignoring_ascii_case(host, "localhost")) {
        return "ws://127.0.0.1:" + port_text;
    }
    if (host.find(':') != std::string_view::npos && !host.starts_with('[')) {
        return "ws://[" + std::string(host) + "]:" + port_text;
    }
    return "ws://" + std::string(host) + ":" + port_text;
}

std::string obs_auth_string(std::string_view password, std::string_view salt,
                            std::string_view challenge) {
    crypto::ensure_sodium();
    std::string salted;
    // Reserving the full size keeps the appends from reallocating, which would leave a copy of the
    // password in freed memory that the wipe below does not reach.
    salted.reserve(password.size() + salt.size());
    salted.append(password).append(salt);
    auto digest = crypto::sha256(salted);
    std::string secret = crypto::base64_encode(digest, crypto::Base64::Standard);
    sodium_memzero(salted.data(), salted.size());
    sodium_memzero(digest.data(), digest.size());

    std::string answered;
    answered.reserve(secret.size() + challenge.size());
    answered.append(secret).append(challenge);
    sodium_memzero(secret.data(), secret.size());
    digest = crypto::sha256(answered);
    sodium_memzero(answered.data(), answered.size());
    return crypto::base64_encode(digest, crypto::Base64::Standard);
}

}  // namespace qm::obs
