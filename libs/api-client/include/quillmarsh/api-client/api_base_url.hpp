#pragma once

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/net/url.hpp>

// Where the web API lives, settled once at start-up, and the endpoint URLs below it.
namespace qm::api {

// The environment variable that points the program at another web API (a staging server).
inline constexpr std::string_view api_url_variable = "QUILLMARSH_API_URL";
// Used when the variable is unset, empty or only white space.
inline constexpr std::string_view default_api_url = "https://api.quillmarsh.com";

// The variable's value, exactly as it was read, that is no http(s) URL with a host.
struct ApiBaseUrlError {
    std::string value;
    // "QUILLMARSH_API_URL is not an http(s) URL: ftp://x"
    std::string message() const;
};

// The base URL from the variable's value (nullopt when unset or not valid UTF-8), trimmed of
// Unicode white space at both ends, or the default when nothing is left.
std::expected<net::Url, ApiBaseUrlError> api_base_url_from(std::optional<std::string_view> value);

// The same from the process environment.
std::expected<net::Url, ApiBaseUrlError> build_api_base_url();

// `base` with each segment appended, percent-encoded so that it stays one segment ("a/b c"
// becomes "a%2Fb%20c", "." and ".." are encoded rather than resolved). A base path "/api/" and
// "/api" give the same result; the base's query stays.
inline net::Url endpoint_url(const net::Url& base,
                             std::initializer_list<std::string_view> segments) {
    return base.with_appended_segments(segments);
}

}  // namespace qm::api
