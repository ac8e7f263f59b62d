#pragma once

// A small stand-in for the networking library's URL type, with only what the link policy and the
// sign-in routines need; to be replaced by it once that library is available.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::platform::interim {

enum class HostKind : std::uint8_t { None, Domain, Ipv4, Ipv6, Opaque };

// A parsed absolute URL after the WHATWG URL rules, for the parts used here: the scheme and
// domain hosts in lower case, IPv4 hosts (also in their hexadecimal, octal and short forms) and
// IPv6 hosts read as addresses, the scheme's default port dropped, "." and ".." path segments
// resolved, and characters that may not stand in a path or query percent-encoded.
//
//     auto url = Url::parse("HTTP://LocalHost:80/a/../b?x=1");  // http://localhost/b?x=1
struct Url {
    std::string scheme;
    std::string userinfo;  // "user:password" as written, without the "@"
    HostKind host_kind = HostKind::None;
    std::string host;  // serialized: "example.com", "127.0.0.1", "[::1]"
    std::uint32_t ipv4 = 0;
    std::array<std::uint16_t, 8> ipv6{};
    std::optional<std::uint16_t> port;  // none when not written or the scheme's default
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    static std::expected<Url, std::string> parse(std::string_view text);
    // `reference` (absolute, scheme-relative, path-absolute or path-relative) against `base`.
    static std::expected<Url, std::string> parse(std::string_view reference, const Url& base);

    bool is_special() const noexcept;
    // The written port, else the scheme's default port (80 for http, 443 for https).
    std::optional<std::uint16_t> port_or_known_default() const noexcept;
    std::string to_string() const;

    friend bool operator==(const Url&, const Url&) = default;
};

// application/x-www-form-urlencoded: "a=1&b=x+y", bytes other than letters, digits and "*-._"
// percent-encoded, spaces as "+".
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);
// The pairs of a form-encoded text: "+" as a space, percent escapes decoded, invalid UTF-8
// replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> form_urldecode(std::string_view text);

}  // namespace qm::platform::interim
