/*
 * Picks the web API's base URL from an environment variable. A value that is absent, not UTF-8 or
 * blank gives the default URL, while other text that is not an http(s) URL with a host is an error
 * and never silently replaced.
 */
#include <cstdlib>

#include <quillmarsh/api-client/api_base_url.hpp>
#include <quillmarsh/base/unicode_text.hpp>

namespace qm::api {

std::string ApiBaseUrlError::message() const {
    return std::string(api_url_variable) + " is not an http(s) URL: " + value;
}

std::expected<net::Url, ApiBaseUrlError> api_base_url_from(std::optional<std::string_view> value) {
    if (value && !is_valid_utf8(*value)) {
        value.reset();
    }
    std::string_view text = value ? trim_white_space(*value) : std::string_view();
    if (text.empty()) {
        text = default_api_url;
    }
    auto url = net::Url::parse(text);
    if (!url || (url->scheme() != "https" && url->scheme() != "http") || url->host().empty()) {
        // Carries the text as it was given, before trimming, so the message shows the user's own
        // setting.
        return std::unexpected(ApiBaseUrlError{.value = std::string(value.value_or(""))});
    }
    return std::move(*url);
}

std::expected<net::Url, ApiBaseUrlError> build_api_base_url() {
    const std::string name(api_url_variable);
    const char* value = std::getenv(name.c_str());
    return api_base_url_from(value ? std::optional<std::string_view>(value) : std::nullopt);
}

}  // namespace qm::api
