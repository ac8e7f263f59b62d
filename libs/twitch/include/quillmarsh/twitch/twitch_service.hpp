#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <quillmarsh/api-client/helix_client.hpp>
#include <quillmarsh/api-records/twitch_data.hpp>
#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/net/http_client.hpp>
#include <quillmarsh/net/net_error.hpp>
#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/net/url.hpp>
#include <quillmarsh/platform/warning_sink.hpp>

// The Twitch port: token validation and the profile and extension loads that the application
// core asks for, each one Helix call through the shared HTTP client.
//
//     auto twitch = HelixTwitchService::create({.user_agent = agent,
//                                               .identity_url = identity, .helix_url = helix},
//                                              warn).value();
//     TwitchData data = co_await twitch->load_profile(client_id, std::move(request));
namespace qm::twitch {

// Twitch's public services, below which the calls' paths go.
inline constexpr std::string_view twitch_identity_base_url = "https://id.twitch.tv";
inline constexpr std::string_view twitch_helix_base_url = "https://api.twitch.tv";

// Where the profile load's own warning goes ("the Twitch profile could not be loaded").
inline constexpr std::string_view helix_log_target = "quillmarsh_desktop::helix";

// The Helix client last built: one client id at a time, so two alternating ids rebuild it on
// every switch (calls still running keep the previous one alive). Every client shares the one
// HTTP client. [any thread]
class HelixClientCache {
  public:
    HelixClientCache(std::shared_ptr<net::HttpClient> http, net::Url identity_url,
                     net::Url helix_url)
        : http_(std::move(http)),
          identity_url_(std::move(identity_url)),
          helix_url_(std::move(helix_url)) {}

    // The cached client when it was built for exactly this id (bytes, case and blanks count),
    // else a new one that replaces it.
    std::shared_ptr<const api::HelixClient> client_for(std::string_view client_id);
    // The cached client whatever its id; when there is none, one built and cached for the empty
    // id. The token validation sends no client id, so any client serves it.
    std::shared_ptr<const api::HelixClient> any_client();

  private:
    std::mutex mutex_;
    std::shared_ptr<const api::HelixClient> cached_;
    std::shared_ptr<net::HttpClient> http_;
    net::Url identity_url_;
    net::Url helix_url_;
};

// The Twitch port as the shell's command runner uses it. Both operations take the client they
// need at once and return the call still to be awaited; nothing goes out until then, and
// dropping it unawaited sends nothing. Tokens are wiped when the call ends, whatever its
// outcome. [any thread; the calls run inside a task]
class TwitchService {
  public:
    virtual ~TwitchService() = default;

    // Valid, Invalid (Twitch refused the token) or Unknown (the check failed).
    virtual net::Awaitable<api::TokenVerdict> validate_token(SecretString access_token) = 0;
    // The answer to one request of the core; a failure carries only the status that the core
    // keeps (HelixError::status).
    virtual net::Awaitable<api::TwitchData> load_profile(std::string client_id,
                                                         api::TwitchDataRequest request) = 0;
};

struct TwitchServiceSettings {
    std::string user_agent;
    net::Url identity_url;
    net::Url helix_url;
    // Every request, from its start to the end of its answer's body: a stalled call ends as a
    // network failure instead of leaving the data loading.
    std::chrono::milliseconds total_timeout = std::chrono::seconds(20);
    // A larger answer body fails like a network failure.
    std::size_t max_body_bytes = 1024 * 1024;
    net::TlsTrust trust{};
};

class HelixTwitchService final : public TwitchService {
  public:
    // Builds the port's HTTP client; fails with its error (a user agent that is no valid header
    // value).
    static std::expected<std::shared_ptr<HelixTwitchService>, net::NetError> create(
        TwitchServiceSettings settings, platform::WarningSink warn = {});

    net::Awaitable<api::TokenVerdict> validate_token(SecretString access_token) override;
    net::Awaitable<api::TwitchData> load_profile(std::string client_id,
                                                 api::TwitchDataRequest request) override;

    HelixClientCache& clients() noexcept { return clients_; }

  private:
    HelixTwitchService(std::shared_ptr<net::HttpClient> http, TwitchServiceSettings settings,
                       platform::WarningSink warn)
        : clients_(std::move(http), std::move(settings.identity_url),
                   std::move(settings.helix_url)),
          warn_(std::move(warn)) {}

    HelixClientCache clients_;
    platform::WarningSink warn_;
};

// The body of a load: the request's one Helix call, mapped to the answer the core receives.
// Failures of the profile call are also logged as "the Twitch profile could not be loaded".
// [inside a task]
net::Awaitable<api::TwitchData> load_twitch_profile(std::shared_ptr<const api::HelixClient> client,
                                                    api::TwitchDataRequest request,
                                                    platform::WarningSink warn);

// The body of a validation. [inside a task]
net::Awaitable<api::TokenVerdict> validate_twitch_token(
    std::shared_ptr<const api::HelixClient> client, SecretString access_token,
    platform::WarningSink warn);

}  // namespace qm::twitch
