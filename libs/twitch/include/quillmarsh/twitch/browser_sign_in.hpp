#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/net/url.hpp>

namespace qm::twitch {

// The pieces of the browser sign-in (OAuth 2.0 with PKCE, RFC 7636, method S256) that can be
// checked without a network: tokens, the login URL, the reading of the browser's callback request
// and the loopback server's exact answers.

// 32 bytes from the operating system's secure random source in base64url without padding
// (43 characters).
std::string random_token();

// The PKCE verifier (a random token, kept secret) and its challenge: the SHA-256 digest of the
// verifier's ASCII bytes in base64url without padding.
struct PkcePair {
    std::string challenge;
    SecretString verifier;

    static PkcePair generate();
    static PkcePair from_verifier(SecretString verifier);
};

// The login page under the web site's base URL (QUILLMARSH_WEB_URL, else the web API's base
// without query and fragment): the base path without trailing slashes followed by
// "/auth/app/login", and the form-encoded query redirect_port, state, code_challenge,
// code_challenge_method=S256 (any query of the base is dropped).
std::string build_login_url(const net::Url& web_base, std::uint16_t port, std::string_view state,
                            std::string_view code_challenge);

// Where the browser goes once the code arrived: the web base joined with "auth/app/done" (so a
// base without a trailing slash loses its last path segment).
std::optional<net::Url> sign_in_done_url(const net::Url& web_base);

// What the browser's request to the loopback server means.
struct CallbackOutcome {
    enum class Kind { Code, Denied, OtherError, StateMismatch, NotCallback, Malformed };
    Kind kind;
    SecretString code;  // the authorisation code, for Code only
};

// Reads the request head (everything before the first empty line): "GET /callback?code=...&
// state=... HTTP/1.1" with the expected state (compared in constant time) gives the code; a
// denial, another error, a wrong or missing state, another method or path, or a request that is
// not HTTP/1.x give the other outcomes. Nothing is logged.
CallbackOutcome parse_login_callback(std::string_view expected_state, std::string_view request);

// The closing page shown in the browser (156 bytes).
std::string_view loopback_page();

// "HTTP/1.1 <status> <reason>", the headers Content-Type (text/html; charset=utf-8),
// Content-Length, Cache-Control: no-store and Connection: close, an empty line, then the body.
std::string loopback_response_head(std::uint16_t status, std::string_view reason,
                                   std::string_view body);

// The answer to a request: the redirect to `done_url` for a code when there is one, else the
// page; the page for a denial or another error; 400 "Invalid login state." for a state mismatch;
// 404 "Not found." for another request; 400 "Bad request." for a malformed one.
std::string loopback_answer(const CallbackOutcome& outcome,
                            const std::optional<net::Url>& done_url);
// The answer to a request that could not be read as text.
std::string loopback_bad_request();

}  // namespace qm::twitch
