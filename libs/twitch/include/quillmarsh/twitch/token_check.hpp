#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include <quillmarsh/api-client/helix_client.hpp>
#include <quillmarsh/api-records/helix_records.hpp>
#include <quillmarsh/api-records/twitch_data.hpp>
#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/platform/warning_sink.hpp>

// Whether Twitch still accepts an access token: one GET of the identity service's
// "/oauth2/validate" with Authorization "OAuth " + token (no client id).
//
//     auto checked = co_await check_token(*client, access_token, warn);
//     api::TokenVerdict verdict = verdict_of(checked);
namespace qm::twitch {

struct TokenCheckError {
    enum class Kind : std::uint8_t {
        Network,      // the request could not be built or sent, or no answer came in time
        Unavailable,  // 429 or 500-599, or a 2xx answer that is no validation
        Rejected,     // any other status outside 200-299
    };
    Kind kind = Kind::Network;
    std::optional<std::uint16_t> status;
    friend bool operator==(const TokenCheckError&, const TokenCheckError&) = default;
};

// Refused answers are logged once ("twitch rejected the token request"). The referenced client,
// token and sink must live until the call ends. [inside a task]
net::Awaitable<std::expected<api::TokenValidation, TokenCheckError>> check_token(
    const api::HelixClient& client, const SecretString& access_token,
    const platform::WarningSink& warn);

// Valid for a validation answer, Invalid when Twitch refused the token, Unknown when the check
// itself failed (so nothing may be concluded about the token).
api::TokenVerdict verdict_of(const std::expected<api::TokenValidation, TokenCheckError>& checked);

}  // namespace qm::twitch
