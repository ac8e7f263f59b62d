#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::core {

// The two claims the program reads from the web API's ID token (a JSON Web Token whose
// signature is not checked here): the account's subject and the expiry in seconds since 1970.
struct RawClaims {
    std::string sub;
    std::int64_t exp = 0;
    friend bool operator==(const RawClaims&, const RawClaims&) = default;
};

// Reads the claims of an ID token strictly; none means the token is unreadable. The token must
// have exactly three dot-separated parts; the middle one, without trailing "=", must be base64url
// without padding (no stray characters, no non-zero spare bits) of one JSON value: an object in
// which "sub" (a string) and "exp" (an integer within 64 signed bits) each appear exactly once,
// other members skipped, or the array [sub, exp]. An empty subject is unreadable. Never logs.
//
//     decode_claims("h.eyJzdWIiOiJhIiwiZXhwIjoxfQ.s");  // {"a", 1}
std::optional<RawClaims> decode_claims(std::string_view id_token);

}  // namespace qm::core
