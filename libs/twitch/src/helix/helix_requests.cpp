/*
 * Builds the Helix requests, sends them and turns the answers into typed data or a HelixError. An
 * endpoint function prepares a request, adds its query or body where it has one, and awaits call,
 * which sends it and passes the answer to read_helix_data. Shape decides which envelope the body
 * is decoded as. Answers outside 2xx are logged through the sink as well as returned, while
 * transport and decoding failures are only returned.
 */
#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/json/json_writer.hpp>
#include <quillmarsh/twitch/helix_requests.hpp>

namespace qm::twitch {
namespace {

// Bounds how much of Twitch's own error text ends up in a log field.
constexpr std::size_t twitch_message_max_chars = 200;

// Every request of the Twitch port goes out here; the transport's error text is not kept.
net::Awaitable<std::expected<net::HttpResponse, HelixError>> send(const api::HelixClient& client,
                                                                  net::HttpRequest request) {
    auto answer = co_await client.http()->send(std::move(request));
    if (!answer) {
        co_return std::unexpected(HelixError::from_transport(answer.error()));
    }
    co_return std::move(*answer);
}

// client and warn are references that are still used after the co_await, so both must outlive the
// suspended call; the request is moved in.
template <class T>
net::Awaitable<HelixResult<T>> call(const api::HelixClient& client, net::HttpRequest request,
                                    const platform::WarningSink& warn) {
    auto answer = co_await send(client, std::move(request));
    if (!answer) {
        co_return std::unexpected(std::move(answer.error()));
    }
    co_return read_helix_data<T>(*answer, warn);
}

// Maps a result type to the envelope whose data member holds it. The general template has no
// definition, so a type without a specialization below fails to compile.
template <class T>
struct Shape;
template <>
struct Shape<std::vector<api::HelixUser>> {
    using Answer = api::DataList<api::HelixUser>;
};
template <>
struct Shape<std::vector<api::UserExtension>> {
    using Answer = api::DataList<api::UserExtension>;
};
// The active-extension calls answer with one object under data, not with a list.
template <>
struct Shape<JsonValue> {
    using Answer = api::DataObject;
};

}  // namespace

net::Url join_endpoint(const net::Url& base, std::string_view path) {
    std::vector<std::string_view> segments;
    // The path is one of the calls' own fixed texts; each piece between slashes is one segment.
    std::string_view rest = path.starts_with('/') ? path.substr(1) : path;
    while (true) {
        const auto slash = rest.find('/');
        // For "/helix/users" the pieces are "helix" and "users". At the last piece slash is npos
        // and substr takes the rest, so the push has to come before the break. A slash at the end
        // of the path would add an empty segment.
        segments.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    return base.without_trailing_slashes().with_appended_segments(segments);
}

// Twitch expects the client id to be the one the token was issued for, which is why the service
// picks its client by id before a load.
net::HttpRequest helix_request(const api::HelixClient& client, std::string method,
                               std::string_view path, const SecretString& access_token) {
    net::HttpRequest request{.method = std::move(method),
                             .url = join_endpoint(client.helix_url(), path)};
    std::string authorization = "Bearer ";
    authorization += access_token.expose();
    request.headers.push_back({"Authorization", std::move(authorization)});
    request.headers.push_back({"Client-Id", client.client_id()});
    return request;
}

std::optional<std::string> twitch_error_message(std::string_view body) {
    auto error = api::decode_document<api::TwitchErrorBody>(body);
    if (!error || !error->message) {
        return std::nullopt;
    }
    // Returned as a string of its own, since the decoded document ends with this function.
    return std::string(first_scalars(*error->message, twitch_message_max_chars));
}

void twitch_response_log(const net::HttpResponse& answer, std::string_view label,
                         const platform::WarningSink& warn) {
    // Leaves before the body is decoded, so without a sink a refusal costs no parsing.
    if (!warn) {
        return;
    }
    // The message text is a fixed text per label, so the sink may keep the view.
    const std::string_view message = label == "token" ? "twitch rejected the token request"
                                                      : "twitch rejected the helix request";
    // Both labels share one target and differ in the message. A body that can't be decoded or has
    // no message is logged as "-", so the field is present either way.
    warn(platform::Warning{
        .target = twitch_oauth_log_target,
        .message = message,
        .fields = {{"status", std::to_string(answer.status)},
                   {"twitch_message", twitch_error_message(answer.body).value_or("-")}}});
}

template <class T>
HelixResult<T> read_helix_data(const net::HttpResponse& answer, const platform::WarningSink& warn) {
    // Redirects count as refusals too: a 304 becomes an error here and its body is never decoded
    // as data.
    if (answer.status < 200 || answer.status > 299) {
        HelixError error = HelixError::from_status(answer.status, answer.headers);
        twitch_response_log(answer, "helix", warn);
        return std::unexpected(std::move(error));
    }
    auto decoded = api::decode_document<typename Shape<T>::Answer>(answer.body);
    if (!decoded) {
        return std::unexpected(HelixError::decode(decoded.error().message()));
    }
    return std::move(decoded->data);
}

// The template is defined in a source file, so other translation units can link only against the
// types instantiated here. A new result type needs a Shape specialization, and a line here if it
// is used elsewhere.
template HelixResult<std::vector<api::HelixUser>> read_helix_data(const net::HttpResponse&,
                                                                  const platform::WarningSink&);
template HelixResult<std::vector<api::UserExtension>> read_helix_data(const net::HttpResponse&,
                                                                      const platform::WarningSink&);
template HelixResult<JsonValue> read_helix_data(const net::HttpResponse&,
                                                const platform::WarningSink&);

// No user is named in the query, so Helix answers for the user the token belongs to.
net::Awaitable<HelixResult<std::vector<api::HelixUser>>> helix_users(
    const api::HelixClient& client, const SecretString& access_token,
    const platform::WarningSink& warn) {
    auto request = helix_get(client, "/helix/users", access_token);
    co_return co_await call<std::vector<api::HelixUser>>(client, std::move(request), warn);
}

net::Awaitable<HelixResult<std::vector<api::UserExtension>>> helix_installed_extensions(
    const api::HelixClient& client, const SecretString& access_token,
    const platform::WarningSink& warn) {
    auto request = helix_get(client, "/helix/users/extensions/list", access_token);
    co_return co_await call<std::vector<api::UserExtension>>(client, std::move(request), warn);
}

net::Awaitable<HelixResult<JsonValue>> helix_active_extensions(const api::HelixClient& client,
                                                               std::optional<std::string> user_id,
                                                               const SecretString& access_token,
                                                               const platform::WarningSink& warn) {
    auto request = helix_get(client, "/helix/users/extensions", access_token);
    // Without an id the query is left out and Twitch goes by the token's user; with id 123 it
    // becomes "user_id=123".
    if (user_id) {
        request.url =
            request.url.with_query(net::form_urlencode({{"user_id", std::move(*user_id)}}));
    }
    co_return co_await call<JsonValue>(client, std::move(request), warn);
}

net::Awaitable<HelixResult<JsonValue>> helix_update_active_extensions(
    const api::HelixClient& client, const JsonValue& data, const SecretString& access_token,
    const platform::WarningSink& warn) {
    auto request = helix_request(client, "PUT", "/helix/users/extensions", access_token);
    // The caller passes only the inner value; the wrapper {"data": ...} that Twitch expects is
    // added here.
    JsonWriter body;
    body.begin_object();
    body.key("data");
    body.value(data);
    body.end_object();
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = std::move(body).take();
    co_return co_await call<JsonValue>(client, std::move(request), warn);
}

}  // namespace qm::twitch
