#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/net/net_error.hpp>
#include <quillmarsh/net/url.hpp>

namespace qm::net {

struct HttpHeader {
    std::string name;
    std::string value;
    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};
using HttpHeaders = std::vector<HttpHeader>;

// A header value may hold tab and the bytes from 0x20 up except 0x7F (bytes from 0x80 pass):
// no CR or LF that could end the header and start another one.
bool is_valid_header_value(std::string_view value) noexcept;
// A header name is a non-empty HTTP token.
bool is_valid_header_name(std::string_view name) noexcept;

// Every name a token and every value valid. The failure (InvalidRequest) names the header
// but not its value, which may be a secret.
std::expected<void, NetError> check_headers(const HttpHeaders& headers);

// The first header of that name (names compare case-insensitively), or nullopt.
std::optional<std::string_view> find_header(const HttpHeaders& headers,
                                            std::string_view name) noexcept;

// Where TLS certificates are trusted from. The system's store serves the program; tests add
// the PEM text of their own certificate authority.
struct TlsTrust {
    bool system_store = true;
    std::string extra_ca_pem{};
};

// Told after every read that added to the answer body: the bytes that read added, and the
// length the answer's Content-Length announced (nullopt when there is none).
using BodyReadHook =
    std::function<void(std::size_t bytes_read, std::optional<std::uint64_t> content_length)>;

struct HttpRequest {
    std::string method = "GET";
    Url url;
    HttpHeaders headers{};
    // Sent with a Content-Length; the caller adds its Content-Type.
    std::optional<std::string> body{};
    // For progress on a long answer; runs on the client's connection task, so it must be quick
    // and must not throw. Interim answers (1xx) are not reported.
    BodyReadHook on_body_read{};
};

struct HttpResponse {
    std::uint16_t status = 0;
    HttpHeaders headers{};
    std::string body{};

    std::optional<std::string_view> header(std::string_view name) const noexcept {
        return find_header(headers, name);
    }
};

}  // namespace qm::net
