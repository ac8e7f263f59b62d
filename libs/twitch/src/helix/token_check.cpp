/*
 * Asks Twitch's identity service about a token and reduces the outcome to a verdict. check_token
 * sorts failures by whether they say anything about the token, and verdict_of makes only Rejected
 * into Invalid. A network failure or an overloaded service therefore ends as Unknown.
 */
#include <quillmarsh/twitch/helix_requests.hpp>
#include <quillmarsh/twitch/token_check.hpp>

namespace qm::twitch {

net::Awaitable<std::expected<api::TokenValidation, TokenCheckError>> check_token(
    const api::HelixClient& client, const SecretString& access_token,
    const platform::WarningSink& warn) {
    using Kind = TokenCheckError::Kind;
    // Not built with helix_request: this call goes to the identity address, uses the "OAuth"
    // scheme and sends no client id.
    net::HttpRequest request{.method = "GET",
                             .url = join_endpoint(client.identity_url(), "/oauth2/validate")};
    std::string authorization = "OAuth ";
    authorization += access_token.expose();
    request.headers.push_back({"Authorization", std::move(authorization)});

    auto answer = co_await client.http()->send(std::move(request));
    if (!answer) {
        co_return std::unexpected(TokenCheckError{.kind = Kind::Network, .status = std::nullopt});
    }
    const std::uint16_t status = answer->status;
    if (status >= 200 && status <= 299) {
        auto validation = api::decode_document<api::TokenValidation>(answer->body);
        // A success status with an unreadable body is no evidence against the token, hence
        // Unavailable.
        if (!validation) {
            co_return std::unexpected(TokenCheckError{.kind = Kind::Unavailable, .status = status});
        }
        co_return std::move(*validation);
    }
    // 429 and 503 count as passing; a 401 or 404 is a rejection. Both sorts are logged.
    const bool passing = status == 429 || (status >= 500 && status <= 599);
    const TokenCheckError error{.kind = passing ? Kind::Unavailable : Kind::Rejected,
                                .status = status};
    twitch_response_log(*answer, "token", warn);
    co_return std::unexpected(error);
}

api::TokenVerdict verdict_of(const std::expected<api::TokenValidation, TokenCheckError>& checked) {
    if (checked) {
        return api::TokenVerdict::Valid;
    }
    return checked.error().kind == TokenCheckError::Kind::Rejected ? api::TokenVerdict::Invalid
                                                                   : api::TokenVerdict::Unknown;
}

}  // namespace qm::twitch
