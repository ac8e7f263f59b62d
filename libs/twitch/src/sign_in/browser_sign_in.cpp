/*
 * Supplies the pieces of a browser sign-in that ends in a redirect to a loopback port: the random
 * state, the PKCE pair, the login URL, the parser for the browser's request and the HTTP answers.
 * The caller keeps the state and the verifier between the steps: the state put in the login URL is
 * what parse_login_callback must be given as expected_state, and the verifier belongs to the
 * challenge in that URL. The kind of outcome the parser returns then selects the answer in
 * loopback_answer.
 */
#include <sodium.h>

#include <quillmarsh/base/crypto.hpp>
#include <quillmarsh/twitch/browser_sign_in.hpp>

namespace qm::twitch {

namespace {

constexpr std::string_view page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>QuillMarsh</title></head><body>"
    "<p>You can close this tab and return to QuillMarsh.</p></body></html>";

// Same length and same bytes, looking at every byte whatever the first difference.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
    // The sizes must match first, because sodium_memcmp reads the same number of bytes from both.
    // Two empty views are equal without handing it pointers that may be null.
    return a.size() == b.size() && (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

// For the outcomes without a code: the secret stays empty.
CallbackOutcome outcome(CallbackOutcome::Kind kind) {
    return CallbackOutcome{kind, SecretString()};
}

}  // namespace

std::string random_token() {
    crypto::ensure_sodium();
    // 32 bytes are 256 bits, which at 6 bits a character give 43 characters without padding, the
    // shortest verifier PKCE allows.
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    std::string token = crypto::base64_encode(bytes, crypto::Base64::UrlSafeNoPadding);
    // Unlike a plain memset, sodium_memzero is not optimised away when the buffer is not read
    // again.
    sodium_memzero(bytes, sizeof bytes);
    return token;
}

PkcePair PkcePair::generate() {
    return from_verifier(SecretString(random_token()));
}

PkcePair PkcePair::from_verifier(SecretString verifier) {
    crypto::ensure_sodium();
    // The hash is taken over the verifier's text, not over the random bytes it encodes, as the
    // S256 method requires. It must be computed before the verifier is moved into the pair.
    auto digest = crypto::sha256(verifier.expose());
    std::string challenge = crypto::base64_encode(digest, crypto::Base64::UrlSafeNoPadding);
    return PkcePair{std::move(challenge), std::move(verifier)};
}

// Only the port of the redirect is sent; the path the browser must come back to is the /callback
// that parse_login_callback checks for.
std::string build_login_url(const net::Url& web_base, std::uint16_t port, std::string_view state,
                            std::string_view code_challenge) {
    const net::Url url =
        web_base.without_trailing_slashes()
            .with_appended_segments({"auth", "app", "login"})
            .with_query(net::form_urlencode({{"redirect_port", std::to_string(port)},
                                             {"state", std::string(state)},
                                             {"code_challenge", std::string(code_challenge)},
                                             {"code_challenge_method", "S256"}}));
    return url.href();
}

// Without a URL, loopback_answer falls back to the built-in page.
std::optional<net::Url> sign_in_done_url(const net::Url& web_base) {
    auto url = web_base.join("auth/app/done");
    return url ? std::optional(std::move(*url)) : std::nullopt;
}

CallbackOutcome parse_login_callback(std::string_view expected_state, std::string_view request) {
    using Kind = CallbackOutcome::Kind;
    std::string_view line = request.substr(0, request.find('\n'));
    // A carriage return is stripped only when a line feed followed it; without one the line is the
    // whole request and stays as it is.
    if (line.size() < request.size() && line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    const std::size_t first = line.find(' ');
    // When there is no first space the search must not go on: npos + 1 wraps to 0 and would start
    // again at the beginning.
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) {
        return outcome(Kind::Malformed);
    }
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view rest = line.substr(second + 1);
    const std::string_view version = rest.substr(0, rest.find(' '));
    // HTTP/1.0 and HTTP/1.1 both pass; HTTP/2.0 is malformed.
    if (version.size() < 7 || !version.starts_with("HTTP/1.")) {
        return outcome(Kind::Malformed);
    }
    // The request target is normally just a path and query, so it needs a base to be resolved
    // against.
    static const net::Url loopback = *net::Url::parse("http://127.0.0.1");
    const auto url = loopback.join(target);
    if (!url) {
        return outcome(Kind::Malformed);
    }
    // Other requests a browser may make, such as for an icon, get their own kind, so they are not
    // taken for a failed sign-in.
    if (method != "GET" || url->path() != "/callback") {
        return outcome(Kind::NotCallback);
    }
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;
    for (auto& [name, value] : net::parse_form_urlencoded(url->query().value_or(""))) {
        auto* slot = name == "code"    ? &code
                     : name == "state" ? &state
                     : name == "error" ? &error
                                       : nullptr;
        // The last of several equal names wins: code=a&code=b leaves b, and a is wiped before it
        // is replaced.
        if (slot != nullptr) {
            if (*slot) {
                sodium_memzero(slot->value().data(), slot->value().size());
            }
            *slot = std::move(value);
        }
    }
    auto result = [&] {
        // The state is checked before the other fields, so a request without the expected one can
        // neither report a denial nor deliver a code.
        if (!state || !equal_in_constant_time(*state, expected_state)) {
            return outcome(Kind::StateMismatch);
        }
        if (error) {
            return outcome(*error == "access_denied" ? Kind::Denied : Kind::OtherError);
        }
        if (!code || code->empty()) {
            return outcome(Kind::Malformed);
        }
        return CallbackOutcome{Kind::Code, SecretString(std::move(*code))};
    }();
    // On the paths that return no code the received one is still held here and is wiped; on
    // success it has been moved into the outcome.
    if (code) {
        sodium_memzero(code->data(), code->size());
    }
    return result;
}

std::string_view loopback_page() {
    return page;
}

// Despite the name, the result is the whole response, body included. The length is counted in
// bytes, as Content-Length requires.
std::string loopback_response_head(std::uint16_t status, std::string_view reason,
                                   std::string_view body) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    out += "Content-Type: text/html; charset=utf-8\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

std::string loopback_answer(const CallbackOutcome& outcome,
                            const std::optional<net::Url>& done_url) {
    using Kind = CallbackOutcome::Kind;
    switch (outcome.kind) {
        case Kind::Code:
            // The redirect also takes the browser off the callback address, whose query holds the
            // code.
            if (done_url) {
                return "HTTP/1.1 302 Found\r\nLocation: " + done_url->href() +
                       "\r\nContent-Length: 0\r\nCache-Control: no-store\r\nConnection: "
                       "close\r\n\r\n";
            }
            return loopback_response_head(200, "OK", page);
        // The request itself was in order, so the browser gets the ordinary page; the failure
        // reaches the sign-in through the outcome.
        case Kind::Denied:
        case Kind::OtherError:
            return loopback_response_head(200, "OK", page);
        case Kind::StateMismatch:
            return loopback_response_head(400, "Bad Request", "Invalid login state.");
        case Kind::NotCallback:
            return loopback_response_head(404, "Not Found", "Not found.");
        case Kind::Malformed:
            break;
    }
    return loopback_bad_request();
}

std::string loopback_bad_request() {
    return loopback_response_head(400, "Bad Request", "Bad request.");
}

}  // namespace qm::twitch
