#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::net {

// Why a text is not an accepted URL. One fixed text per kind (see message()).
enum class UrlErrorKind : std::uint8_t {
    MissingScheme,
    UnsupportedScheme,
    MissingHost,
    InvalidHost,
    InvalidDomainLabel,
    UnsupportedHost,
    InvalidPort,
    InvalidIpv4,
    InvalidIpv6,
};

struct UrlError {
    UrlErrorKind kind;
    std::string message() const;
};

// A parsed absolute URL of the schemes http, https, ws and wss, following the WHATWG URL
// Standard for those "special" schemes: the scheme and host are lower-cased, IPv4 hosts in any
// of their forms (0x7f.1, 2130706433) become dotted decimal, IPv6 hosts are compressed, a
// default port is dropped, "." and ".." path segments are resolved while parsing, and the
// path, query and fragment are percent-encoded with the standard's sets. Hosts outside ASCII
// (internationalised domain names) are refused rather than converted; an ASCII host's "xn--"
// labels must be valid encodings of valid labels, as the standard's IDNA processing requires.
//
//   auto url = Url::parse("HTTPS://Example.COM:443/a/../b?x=1");
//   url->href();       // "https://example.com/b?x=1"
//   url->with_appended_segments({"channels", "a/b c"})->path();  // "/b/channels/a%2Fb%20c"
class Url {
  public:
    static std::expected<Url, UrlError> parse(std::string_view text);

    // `relative` resolved against this URL (an absolute text replaces it entirely).
    std::expected<Url, UrlError> join(std::string_view relative) const;

    // The path with each segment appended, percent-encoded so that it stays one segment: the
    // slash, backslash, percent sign, "?", "#" and the other delimiters are encoded, and a
    // segment "." or ".." is encoded as "%2E" / "%2E%2E" instead of being dropped. A path that
    // ends in "/" loses that slash first ("/api/" and "/api" give the same result); an empty
    // segment adds just its slash. The query and fragment stay.
    Url with_appended_segments(std::span<const std::string_view> segments) const;
    Url with_appended_segments(std::initializer_list<std::string_view> segments) const {
        return with_appended_segments(std::span(segments.begin(), segments.size()));
    }

    // The path without its trailing slashes ("/api//" gives "/api"; "/" stays). The query and
    // fragment stay.
    Url without_trailing_slashes() const;

    // The same URL under another of the four schemes; the port is dropped when it is the new
    // scheme's default. Fails with UnsupportedScheme for any other scheme.
    std::expected<Url, UrlError> with_scheme(std::string_view scheme) const;

    // The query replaced (nullopt removes it); `query` is taken as already encoded text.
    Url with_query(std::optional<std::string_view> query) const;

    const std::string& scheme() const noexcept { return scheme_; }
    const std::string& username() const noexcept { return username_; }
    const std::string& password() const noexcept { return password_; }
    // The serialised host: a lower-case domain, dotted IPv4, or an IPv6 address in brackets.
    const std::string& host() const noexcept { return host_; }
    // The host as a resolver takes it (IPv6 without its brackets).
    std::string_view host_name() const noexcept;
    bool host_is_ip_address() const noexcept { return host_is_ip_; }
    // The explicit port; nullopt when absent or equal to the scheme's default.
    std::optional<std::uint16_t> port() const noexcept { return port_; }
    std::uint16_t port_or_default() const noexcept;
    bool is_secure() const noexcept { return scheme_ == "https" || scheme_ == "wss"; }
    // Always starts with "/".
    std::string path() const;
    const std::optional<std::string>& query() const noexcept { return query_; }
    const std::optional<std::string>& fragment() const noexcept { return fragment_; }
    // Path and query, as an HTTP request line carries them.
    std::string request_target() const;
    // scheme "://" host [":" port]
    std::string origin() const;
    // The whole URL serialised.
    std::string href() const;

    friend bool operator==(const Url&, const Url&) = default;

  private:
    Url() = default;
    static std::expected<Url, UrlError> parse_with_base(std::string_view text, const Url* base);

    std::string scheme_;
    std::string username_;
    std::string password_;
    std::string host_;
    bool host_is_ip_ = false;
    std::optional<std::uint16_t> port_;
    std::vector<std::string> segments_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// The port a scheme implies: 80 for http and ws, 443 for https and wss, nullopt otherwise.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;

// application/x-www-form-urlencoded, as URLSearchParams writes and reads it: "+" for a space,
// letters, digits and "*-._" kept, every other byte as %XX. Text that is not valid UTF-8 has
// each bad sequence replaced by U+FFFD first; decoding does the same to what it decodes.
using FormPairs = std::vector<std::pair<std::string, std::string>>;
std::string form_urlencode(const FormPairs& pairs);
std::string form_urlencode_component(std::string_view text);
FormPairs parse_form_urlencoded(std::string_view query);

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD (the WHATWG decoder's rule:
// one replacement per maximal ill-formed subpart).
std::string to_well_formed_utf8(std::string_view text);

}  // namespace qm::net
