/*
 * Sends the web API's requests through one HTTP client and turns the answers into records or
 * ApiErrors. An endpoint method builds its URL and body and, as a rule, hands them to call, which
 * sends them with the session's token and reads the envelope. Deletion and the token requests use
 * send directly, the first because its answer has no envelope, the others because they carry no
 * bearer token. The token is fetched from its source while a request is built, so a refreshed one
 * is used from the next request on.
 */
#include <utility>

#include <quillmarsh/api-client/api_base_url.hpp>
#include <quillmarsh/api-client/api_client.hpp>
#include <quillmarsh/json/json_writer.hpp>

#include "application_id.hpp"

// Note for every coroutine here: g++ 12 miscompiles a co_await inside ?: and destroys a
// temporary made inside a co_await twice, so arguments are named locals moved in.
namespace qm::api {
namespace {

constexpr std::string_view client_id_header = "X-Client-ID";

// Both ends belong to the range: 200 and 299 pass, 300 does not, so a redirect answer that gets
// this far is an error.
bool is_success(std::uint16_t status) {
    return status >= 200 && status <= 299;
}

// The status is checked before the body is parsed, so a 404 with an HTML page is reported as
// status 404 and not as a decoding failure.
template <class T>
std::expected<T, ApiError> read_enveloped(const net::HttpResponse& answer) {
    if (!is_success(answer.status)) {
        return std::unexpected(ApiError::status(answer.status));
    }
    auto record = decode_enveloped<T>(answer.body);
    if (!record) {
        return std::unexpected(ApiError::decode(record.error().message()));
    }
    return std::move(*record);
}

// {"<first>":"…","<second>":"…"}
std::string two_member_body(std::string_view first_key, std::string_view first,
                            std::string_view second_key, std::string_view second) {
    JsonWriter writer;
    writer.begin_object();
    writer.key(first_key);
    writer.value(first);
    writer.key(second_key);
    writer.value(second);
    writer.end_object();
    // Gives up the writer's text, so the writer must not be used after this.
    return std::move(writer).take();
}

}  // namespace

// A factory, because setting up the HTTP client can fail and a constructor could not return that
// error. No HttpApiClient is made without a working HTTP client.
std::expected<std::shared_ptr<HttpApiClient>, net::NetError> HttpApiClient::create(
    net::Url base_url, std::shared_ptr<const TokenSource> tokens, std::string_view user_agent,
    HttpApiClientSettings settings) {
    auto http = net::HttpClient::create({.user_agent = std::string(user_agent),
                                         .connect_timeout = settings.connect_timeout,
                                         .total_timeout = settings.total_timeout,
                                         .trust = std::move(settings.trust)});
    if (!http) {
        return std::unexpected(std::move(http.error()));
    }
    return std::shared_ptr<HttpApiClient>(
        new HttpApiClient(std::move(base_url), std::move(tokens), std::move(*http)));
}

// Performs one request and returns the answer whatever its status; only a transport failure is an
// error here. Callers must therefore check the status before they trust the body to be a record.
ApiResult<net::HttpResponse> HttpApiClient::send(std::string_view method, net::Url url,
                                                 std::optional<std::string> body, Bearer bearer) {
    net::HttpRequest request{.method = std::string(method), .url = std::move(url)};
    // Added outside the bearer check, so the token requests carry it too.
    request.headers.push_back({std::string(client_id_header), std::string(application_id)});
    if (bearer == Bearer::FromSession) {
        // Being signed out is not an error at this point: the request still goes out, and the
        // server's answer decides the result.
        if (auto token = tokens_->current_token()) {
            std::string value = "Bearer ";
            value += token->expose();
            request.headers.push_back({"Authorization", std::move(value)});
        }
    }
    if (body) {
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = std::move(body);
    }
    auto answer = co_await http_->send(std::move(request));
    if (!answer) {
        co_return std::unexpected(ApiError::from_transport(answer.error()));
    }
    co_return std::move(*answer);
}

// T is the type of the envelope's data. An endpoint whose data may be null or missing has to ask
// for an optional T.
template <class T>
ApiResult<T> HttpApiClient::call(std::string_view method, net::Url url,
                                 std::optional<std::string> body) {
    auto answer = co_await send(method, std::move(url), std::move(body), Bearer::FromSession);
    if (!answer) {
        co_return std::unexpected(std::move(answer.error()));
    }
    co_return read_enveloped<T>(*answer);
}

ApiResult<ServiceInformation> HttpApiClient::service_info() {
    auto url = endpoint_url(base_url_, {"info"});
    // An absent body, unlike an empty one, also leaves out the Content-Type header.
    std::optional<std::string> no_body;
    co_return co_await call<ServiceInformation>("GET", std::move(url), std::move(no_body));
}

ApiResult<AppConfig> HttpApiClient::app_config() {
    auto url = endpoint_url(base_url_, {"app", "config"});
    std::optional<std::string> no_body;
    co_return co_await call<AppConfig>("GET", std::move(url), std::move(no_body));
}

ApiResult<ChannelConfigurationDto> HttpApiClient::channel_configuration(
    std::string_view channel_id) {
    auto url = endpoint_url(base_url_, {"channels", channel_id, "configuration"});
    std::optional<std::string> no_body;
    co_return co_await call<ChannelConfigurationDto>("GET", std::move(url), std::move(no_body));
}

ApiResult<ChannelConfigurationDto> HttpApiClient::update_channel_configuration(
    std::string_view channel_id, const ChannelConfigurationPatch& patch) {
    auto url = endpoint_url(base_url_, {"channels", channel_id, "configuration"});
    // The patch is turned into text before anything is awaited, so the caller's object is not
    // touched once the request is under way.
    std::optional<std::string> body = to_body(patch);
    co_return co_await call<ChannelConfigurationDto>("POST", std::move(url), std::move(body));
}

ApiResult<std::vector<VoiceEffectDto>> HttpApiClient::list_voice_effects(
    std::string_view channel_id) {
    auto url = endpoint_url(base_url_, {"channels", channel_id, "voice-effects"});
    std::optional<std::string> no_body;
    // The list is asked for as an optional, so an answer with null data is not a decoding failure.
    auto list = co_await call<std::optional<std::vector<VoiceEffectDto>>>("GET", std::move(url),
                                                                          std::move(no_body));
    if (!list) {
        co_return std::unexpected(std::move(list.error()));
    }
    // None becomes an empty list, so callers have a single form of "no effects" to handle.
    co_return std::move(*list).value_or(std::vector<VoiceEffectDto>{});
}

ApiResult<std::optional<VoiceEffectWithVotesDto>> HttpApiClient::get_voice_effect(
    std::string_view channel_id, std::string_view effect_id) {
    auto url = endpoint_url(base_url_, {"channels", channel_id, "voice-effects", effect_id});
    std::optional<std::string> no_body;
    // None is passed on here, which keeps an answer with null data apart from a 404: the first is
    // a success without an effect, the second an ApiError with its status.
    co_return co_await call<std::optional<VoiceEffectWithVotesDto>>("GET", std::move(url),
                                                                    std::move(no_body));
}

ApiResult<VoiceEffectDto> HttpApiClient::create_voice_effect(std::string_view channel_id,
                                                             const VoiceEffectPatch& patch) {
    auto url = endpoint_url(base_url_, {"channels", channel_id, "voice-effects"});
    std::optional<std::string> body = to_body(patch);
    co_return co_await call<VoiceEffectDto>("POST", std::move(url), std::move(body));
}

ApiResult<VoiceEffectWithVotesDto> HttpApiClient::update_voice_effect(
    std::string_view channel_id, std::string_view effect_id, const VoiceEffectPatch& patch) {
    auto url = endpoint_url(base_url_, {"channels", channel_id, "voice-effects", effect_id});
    std::optional<std::string> body = to_body(patch);
    // The same patch type serves creation and update; the method and the effect id in the path
    // tell the two apart.
    co_return co_await call<VoiceEffectWithVotesDto>("PATCH", std::move(url), std::move(body));
}

ApiResult<DeleteSuccess> HttpApiClient::delete_voice_effect(std::string_view channel_id,
                                                            std::string_view effect_id) {
    auto url = endpoint_url(base_url_, {"channels", channel_id, "voice-effects", effect_id});
    std::optional<std::string> no_body;
    auto answer = co_await send("DELETE", std::move(url), std::move(no_body), Bearer::FromSession);
    if (!answer) {
        co_return std::unexpected(std::move(answer.error()));
    }
    // Other endpoints get this check from read_enveloped, which this answer does not pass through.
    if (!is_success(answer->status)) {
        co_return std::unexpected(ApiError::status(answer->status));
    }
    // The one answer without an envelope.
    auto record = decode_document<DeleteSuccess>(answer->body);
    if (!record) {
        co_return std::unexpected(ApiError::decode(record.error().message()));
    }
    // A deletion the server says did not happen must not look like one that did.
    if (!record->success || !record->data.success) {
        // Both flags count: an outer success of true with an inner false ends here, even though
        // the status was in the 200 range.
        co_return std::unexpected(ApiError::not_deleted());
    }
    co_return std::move(*record);
}

// Shared by code exchange and refresh. Errors are narrowed to a TokenFailure on the way out, so
// the status and the error text do not reach the caller, only whether the server rejected the
// request.
TokenResult HttpApiClient::token_call(net::Url url, std::string body) {
    // These requests create the session; the previous session's token has no place in them.
    std::optional<std::string> sent_body = std::move(body);
    auto answer = co_await send("POST", std::move(url), std::move(sent_body), Bearer::Omit);
    if (!answer) {
        co_return std::unexpected(token_failure_of(answer.error()));
    }
    auto tokens = read_enveloped<CreateTokenResponseData>(*answer);
    // The answer's text holds the tokens in the clear; wipe it now that they are in secrets.
    SecretString{std::move(answer->body)};
    // Checked only after the body has been given up above, so that step also runs for an answer
    // that failed to decode. Decoding has to come before both, since it reads that body.
    if (!tokens) {
        co_return std::unexpected(token_failure_of(tokens.error()));
    }
    co_return std::move(*tokens);
}

TokenResult HttpApiClient::exchange_code(std::string_view code, std::string_view code_verifier) {
    auto url = endpoint_url(base_url_, {"auth", "app", "exchange"});
    // Copies both views into the body text before token_call starts, so the request itself does
    // not depend on the caller's strings.
    auto body = two_member_body("code", code, "codeVerifier", code_verifier);
    co_return co_await token_call(std::move(url), std::move(body));
}

TokenResult HttpApiClient::refresh_token(std::string_view twitch_id,
                                         std::string_view refresh_token) {
    auto url = endpoint_url(base_url_, {"refresh-token"});
    auto body = two_member_body("twitchId", twitch_id, "refreshToken", refresh_token);
    co_return co_await token_call(std::move(url), std::move(body));
}

// Everything but the version is settled at compile time: "1.2.0" on an x86_64 Linux build gives
// "QuillMarsh/1.2.0 (linux; x86_64)".
std::string api_user_agent(std::string_view version) {
#if defined(_WIN32)
    constexpr std::string_view os = "windows";
#elif defined(__APPLE__)
    constexpr std::string_view os = "macos";
#else
    // The fallback for every platform that is neither Windows nor Apple's.
    constexpr std::string_view os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
    constexpr std::string_view arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    constexpr std::string_view arch = "aarch64";
#else
    constexpr std::string_view arch = "unknown";
#endif
    std::string text = "QuillMarsh/";
    text += version;
    text += " (";
    text += os;
    text += "; ";
    text += arch;
    text += ")";
    return text;
}

}  // namespace qm::api
