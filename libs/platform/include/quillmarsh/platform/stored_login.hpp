#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/platform/credential_store.hpp>

namespace qm::platform {

// The signed-in login as it is kept in the credential store. The subject is not kept: it is read
// again from the ID token. Exists only on the way into or out of the store; every token is wiped
// when the record goes.
struct StoredSession {
    SecretString access_token;
    SecretString refresh_token;
    SecretString id_token;
    std::int64_t expires_at = 0;  // the ID token's "exp" claim, seconds since 1970
};

// The login's format version kept in the "meta" entry, {"v":1,"exp":<expires_at>}.
inline constexpr std::uint32_t stored_login_version = 1;

// Writes the login as four entries: deletes "meta" first, writes the three tokens, then "meta"
// last, so a save cut short at any point leaves a set without "meta" that the next load
// discards. Stops at the first failure and returns it. Blocking.
std::expected<void, CredentialError> save_session(CredentialStore& store,
                                                  const StoredSession& session);

// Reads "meta" and the three tokens, in that order; the first read failure is returned at once and
// nothing is deleted. Nothing stored gives none. A "meta" of version 1 ({"v":…,"exp":…}, both
// required, other keys ignored) with all three tokens gives the login, whatever its expiry.
// Any other set is inconsistent: the copies read are wiped, the login is deleted as
// delete_session does (returning its failure) and the result is none.
// Blocking.
std::expected<std::optional<StoredSession>, CredentialError> load_session(CredentialStore& store);

// Deletes "meta" first, then the three tokens, trying every entry even after a failed delete
// and returning the first failure. With "meta" gone first, whatever is left behind is an
// incomplete login that the next start clears instead of signing the user back in. Blocking.
std::expected<void, CredentialError> delete_session(CredentialStore& store);

}  // namespace qm::platform
