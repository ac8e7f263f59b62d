/*
 * Builds a signed-in session from three tokens: the claims decoded from the ID token supply the
 * subject and the expiry, and without readable claims there is no session. Restoring a stored
 * login takes the same path and then puts the stored expiry in place of the decoded one. Secrets
 * are duplicated by explicit calls, both when a session is built and when it is cloned. The text
 * for a sign-out reason is found by using the reason's number as an index.
 */
#include <array>

#include <quillmarsh/desktop-core/auth.hpp>
#include <quillmarsh/desktop-core/claims.hpp>
#include <quillmarsh/desktop-core/session.hpp>

namespace qm::core {
namespace {

SecretString copy_of(const SecretString& secret) {
    return SecretString(secret.expose());
}

}  // namespace

std::optional<SignedInSession> SignedInSession::from_tokens(const SecretString& access_token,
                                                            const SecretString& refresh_token,
                                                            const SecretString& id_token) {
    auto claims = decode_claims(id_token.expose());
    if (!claims) {
        return std::nullopt;
    }
    return SignedInSession{.subject = std::move(claims->sub),
                           .access_token = copy_of(access_token),
                           .refresh_token = copy_of(refresh_token),
                           .id_token = copy_of(id_token),
                           .expires_at = claims->exp};
}

std::optional<SignedInSession> SignedInSession::from_stored(const SecretString& access_token,
                                                            const SecretString& refresh_token,
                                                            const SecretString& id_token,
                                                            std::int64_t stored_expires_at) {
    // The stored ID token has to decode again, because the subject is taken from it and is not
    // stored separately here; if it does not, the result is nullopt.
    auto session = from_tokens(access_token, refresh_token, id_token);
    if (session) {
        // In seconds since 1970, like the claim it replaces: refresh_delay_ms and token_valid
        // multiply it by 1,000.
        session->expires_at = stored_expires_at;
    }
    return session;
}

SignedInSession SignedInSession::clone() const {
    return SignedInSession{.subject = subject,
                           .access_token = copy_of(access_token),
                           .refresh_token = copy_of(refresh_token),
                           .id_token = copy_of(id_token),
                           .expires_at = expires_at};
}

std::string_view sign_out_text(SignOutReason reason) noexcept {
    // The order must follow the numeric values of SignOutReason: value 0 picks the first text,
    // value 7 the last. A new reason needs its text at the matching place.
    static constexpr std::array<std::string_view, 8> texts = {
        "Your session expired. Please log in again.",
        "Could not reach QuillMarsh. Please try again.",
        "The login was rejected. Please try again.",
        "The login was cancelled in the browser.",
        "The login timed out. Please try again.",
        "Could not start the login. Please try again.",
        "Could not open the login page in your browser. Please try again.",
        "The login failed on the QuillMarsh server. Please try again.",
    };
    // A value of 8 or more gives an empty view instead of a read past the array. The views point
    // at static text, so callers may keep them.
    const auto index = static_cast<std::size_t>(reason);
    return index < texts.size() ? texts[index] : std::string_view();
}

}  // namespace qm::core
