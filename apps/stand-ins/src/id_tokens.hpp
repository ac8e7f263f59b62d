#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The tokens the stand-ins hand out. Nothing is kept: a token is recognised by its form, so a
// login that the program stored stays good when the stand-ins start again.
//
//     const std::string id = make_id_token("100200300", now_s + 4 * 3600);
//     id_token_subject(id);  // "100200300"
namespace qm::stand_ins {

inline constexpr std::string_view access_token_prefix = "stand-in-access.";
inline constexpr std::string_view refresh_token_prefix = "stand-in-refresh.";

// `bytes` random bytes in base64url without padding.
std::string random_text(std::size_t bytes);

// An unsigned JSON Web Token whose payload holds the subject and the expiry (seconds since 1970).
std::string make_id_token(std::string_view subject, std::int64_t expires_at_s);

// The subject of an ID token of that form, or none.
std::optional<std::string> id_token_subject(std::string_view id_token);

// PKCE (RFC 7636, S256): the challenge that belongs to a verifier.
std::string pkce_challenge(std::string_view verifier);

}  // namespace qm::stand_ins
