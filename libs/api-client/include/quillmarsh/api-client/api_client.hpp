#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/api-client/api_error.hpp>
#include <quillmarsh/api-client/session_token.hpp>
#include <quillmarsh/api-records/channel_records.hpp>
#include <quillmarsh/api-records/service_records.hpp>
#include <quillmarsh/api-records/voice_effect_records.hpp>
#include <quillmarsh/net/http_client.hpp>
#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/net/url.hpp>

namespace qm::api {

template <class T>
using ApiResult = net::Awaitable<std::expected<T, ApiError>>;
using TokenResult = net::Awaitable<std::expected<CreateTokenResponseData, TokenFailure>>;

// The web API as the program uses it. Every operation is one request; texts and records passed
// in are borrowed and must stay alive until the result has been awaited. Operations may run at
// the same time on any worker of the runtime; abandoning one abandons its request. [inside a
// task]
//
//   auto effects = co_await api->list_voice_effects(channel_id);
//   if (!effects) log(effects.error().message());
class ApiClient {
  public:
    virtual ~ApiClient() = default;

    virtual ApiResult<ServiceInformation> service_info() = 0;
    virtual ApiResult<AppConfig> app_config() = 0;
    virtual ApiResult<ChannelConfigurationDto> channel_configuration(
        std::string_view channel_id) = 0;
    // Changes the set members only; POST on the path the configuration is read from.
    virtual ApiResult<ChannelConfigurationDto> update_channel_configuration(
        std::string_view channel_id, const ChannelConfigurationPatch& patch) = 0;
    // An answer without a list gives an empty one.
    virtual ApiResult<std::vector<VoiceEffectDto>> list_voice_effects(
        std::string_view channel_id) = 0;
    // An answer without an effect gives none; a 404 is still an ApiError.
    virtual ApiResult<std::optional<VoiceEffectWithVotesDto>> get_voice_effect(
        std::string_view channel_id, std::string_view effect_id) = 0;
    virtual ApiResult<VoiceEffectDto> create_voice_effect(std::string_view channel_id,
                                                          const VoiceEffectPatch& patch) = 0;
    virtual ApiResult<VoiceEffectWithVotesDto> update_voice_effect(
        std::string_view channel_id, std::string_view effect_id, const VoiceEffectPatch& patch) = 0;
    // A success status whose answer says the effect was not deleted is ApiError::Kind::NotDeleted.
    virtual ApiResult<DeleteSuccess> delete_voice_effect(std::string_view channel_id,
                                                         std::string_view effect_id) = 0;
    // The login's authorization code and PKCE verifier for the streamer's tokens.
    virtual TokenResult exchange_code(std::string_view code, std::string_view code_verifier) = 0;
    virtual TokenResult refresh_token(std::string_view twitch_id,
                                      std::string_view refresh_token) = 0;
};

struct HttpApiClientSettings {
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
    // From the start of a request until its answer's body has been read.
    std::chrono::milliseconds total_timeout = std::chrono::seconds(30);
    net::TlsTrust trust{};
};

// The web API over HTTP/1.1 and TLS. Every request carries X-Client-ID, the session's bearer
// token when there is one (sign-in and refresh requests carry none), and Content-Type only with
// a body. A status from 200 to 299 is read as the operation's record; any other is
// ApiError::Kind::Status whatever the body says. No redirect is followed, nothing is retried.
class HttpApiClient final : public ApiClient {
  public:
    // Fails with the HTTP client's error when the user agent is no valid header value.
    static std::expected<std::shared_ptr<HttpApiClient>, net::NetError> create(
        net::Url base_url, std::shared_ptr<const TokenSource> tokens, std::string_view user_agent,
        HttpApiClientSettings settings = {});

    ApiResult<ServiceInformation> service_info() override;
    ApiResult<AppConfig> app_config() override;
    ApiResult<ChannelConfigurationDto> channel_configuration(std::string_view channel_id) override;
    ApiResult<ChannelConfigurationDto> update_channel_configuration(
        std::string_view channel_id, const ChannelConfigurationPatch& patch) override;
    ApiResult<std::vector<VoiceEffectDto>> list_voice_effects(std::string_view channel_id) override;
    ApiResult<std::optional<VoiceEffectWithVotesDto>> get_voice_effect(
        std::string_view channel_id, std::string_view effect_id) override;
    ApiResult<VoiceEffectDto> create_voice_effect(std::string_view channel_id,
                                                  const VoiceEffectPatch& patch) override;
    ApiResult<VoiceEffectWithVotesDto> update_voice_effect(std::string_view channel_id,
                                                           std::string_view effect_id,
                                                           const VoiceEffectPatch& patch) override;
    ApiResult<DeleteSuccess> delete_voice_effect(std::string_view channel_id,
                                                 std::string_view effect_id) override;
    TokenResult exchange_code(std::string_view code, std::string_view code_verifier) override;
    TokenResult refresh_token(std::string_view twitch_id, std::string_view refresh_token) override;

  private:
    HttpApiClient(net::Url base_url, std::shared_ptr<const TokenSource> tokens,
                  std::shared_ptr<net::HttpClient> http)
        : base_url_(std::move(base_url)), tokens_(std::move(tokens)), http_(std::move(http)) {}

    enum class Bearer : bool { Omit, FromSession };
    // One request and its whole answer, whatever the status.
    ApiResult<net::HttpResponse> send(std::string_view method, net::Url url,
                                      std::optional<std::string> body, Bearer bearer);
    template <class T>
    ApiResult<T> call(std::string_view method, net::Url url, std::optional<std::string> body);
    TokenResult token_call(net::Url url, std::string body);

    net::Url base_url_;
    std::shared_ptr<const TokenSource> tokens_;
    std::shared_ptr<net::HttpClient> http_;
};

// "QuillMarsh/<version> (<os>; <architecture>)", the User-Agent of the web API requests.
std::string api_user_agent(std::string_view version);

}  // namespace qm::api
