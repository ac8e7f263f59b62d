#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/api-client/api_client.hpp>
#include <quillmarsh/desktop-core/api_requests.hpp>
#include <quillmarsh/net/runtime.hpp>

// The web API requests of the application core, run against the web API port: one client call
// per request, and every failure reduced to what the core acts on (the HTTP status, or for a
// token refresh whether the failure may pass by itself). The shell runs one per CoreCommand::Api
// and hands the response to the core; the warning, when there is one, goes to its log.
//
//     auto outcome = co_await run_api_request(client, std::move(request));
//     if (outcome.warning) log_warn(outcome.warning->message, outcome.warning->error);
//     deliver(core::msg::ApiResponse{std::move(outcome.response)});
namespace qm::shell {

// A log line of level warn, with the text of the error field (empty when it has none).
struct ApiTaskWarning {
    std::string_view message;
    std::string error;
    friend bool operator==(const ApiTaskWarning&, const ApiTaskWarning&) = default;
};

struct ApiTaskOutcome {
    core::ApiResponse response;
    std::optional<ApiTaskWarning> warning;
};

inline constexpr std::string_view invalid_create_payload = "invalid create payload";
inline constexpr std::string_view app_config_unavailable =
    "the app config could not be loaded; the Twitch profile waits for it";
inline constexpr std::string_view app_config_blank_client_id =
    "the app config has an empty Twitch client id; not used, retried with backoff";

// Makes the one call of `request` and completes with its response; never fails and never
// retries. A create request whose body is not a valid effect is not sent: it is answered as the
// web API answers a bad request (400). The refresh token of a refresh request is wiped once the
// call returned. [inside a task]
net::Awaitable<ApiTaskOutcome> run_api_request(std::shared_ptr<api::ApiClient> client,
                                               core::ApiRequest request);

}  // namespace qm::shell
