#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/api-client/helix_client.hpp>
#include <quillmarsh/api-records/helix_records.hpp>
#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/json/json_value.hpp>
#include <quillmarsh/net/http_types.hpp>
#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/net/url.hpp>
#include <quillmarsh/platform/warning_sink.hpp>
#include <quillmarsh/twitch/helix_error.hpp>

// Twitch's Helix requests: each sends exactly one request with the client's shared HTTP client
// and never retries (the application core decides whether to ask again). Answers outside
// 200-299 become a HelixError after one warning with Twitch's own message; 2xx bodies are read
// as the call's record.
//
//     auto users = co_await helix_users(*client, access_token, warn);
//     if (!users) log(users.error().message());
namespace qm::twitch {

template <class T>
using HelixResult = std::expected<T, HelixError>;

// Where the refusal warnings go: "twitch rejected the helix request" (label helix) and "twitch
// rejected the token request" (label token).
inline constexpr std::string_view twitch_oauth_log_target = "quillmarsh_twitch::oauth";

// The endpoint of one call: the base URL's path without its trailing slashes, then `path` (which
// starts with "/"). "https://h/" and "/helix/users" give "https://h/helix/users";
// "https://h/api//" gives "https://h/api/helix/users". Scheme, host and port stay.
net::Url join_endpoint(const net::Url& base, std::string_view path);

// An authenticated Helix request: Authorization "Bearer " + token and "Client-Id". A token that
// is no valid header value makes the send fail at once, before anything goes out.
net::HttpRequest helix_request(const api::HelixClient& client, std::string method,
                               std::string_view path, const SecretString& access_token);
inline net::HttpRequest helix_get(const api::HelixClient& client, std::string_view path,
                                  const SecretString& access_token) {
    return helix_request(client, "GET", path, access_token);
}

// The message of Twitch's JSON error body, at most its first 200 characters; none when the body
// is no such JSON object or has no message.
std::optional<std::string> twitch_error_message(std::string_view body);

// Writes the one warning about a refused answer (status and Twitch's message, "-" when none),
// when `warn` is set.
void twitch_response_log(const net::HttpResponse& answer, std::string_view label,
                         const platform::WarningSink& warn);

// The "data" of a 2xx answer read as T (std::vector<api::HelixUser>,
// std::vector<api::UserExtension> or JsonValue); any other status is a HelixError, logged first
// with the label "helix". A 2xx answer is never logged, even when it does not decode.
template <class T>
HelixResult<T> read_helix_data(const net::HttpResponse& answer, const platform::WarningSink& warn);

// The four Helix calls. The referenced client, token and sink must live until the call ends.
// [inside a task]
net::Awaitable<HelixResult<std::vector<api::HelixUser>>> helix_users(
    const api::HelixClient& client, const SecretString& access_token,
    const platform::WarningSink& warn);
net::Awaitable<HelixResult<std::vector<api::UserExtension>>> helix_installed_extensions(
    const api::HelixClient& client, const SecretString& access_token,
    const platform::WarningSink& warn);
// With "user_id" as query parameter when one is given.
net::Awaitable<HelixResult<JsonValue>> helix_active_extensions(const api::HelixClient& client,
                                                               std::optional<std::string> user_id,
                                                               const SecretString& access_token,
                                                               const platform::WarningSink& warn);
// PUT of {"data": data} as compact JSON.
net::Awaitable<HelixResult<JsonValue>> helix_update_active_extensions(
    const api::HelixClient& client, const JsonValue& data, const SecretString& access_token,
    const platform::WarningSink& warn);

}  // namespace qm::twitch
