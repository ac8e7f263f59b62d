#pragma once

#include <cstdint>
#include <optional>

#include <quillmarsh/api-records/profile_cache.hpp>
#include <quillmarsh/api-records/query_cache.hpp>
#include <quillmarsh/api-records/service_records.hpp>
#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/domain/settings.hpp>

namespace qm::core {

// The signed-in session: the account's subject (also the channel id with the web API and the
// Twitch id of a refresh), the three tokens and the expiry in seconds since 1970. Move-only: a
// copy of the tokens is made only on purpose, with clone().
struct SignedInSession {
    std::string subject;
    SecretString access_token;
    SecretString refresh_token;
    SecretString id_token;
    std::int64_t expires_at = 0;

    // From a sign-in or refresh answer: subject and expiry come from the ID token's claims. None
    // when the ID token is unreadable (nothing is copied then).
    static std::optional<SignedInSession> from_tokens(const SecretString& access_token,
                                                      const SecretString& refresh_token,
                                                      const SecretString& id_token);

    // From the credential store's copy: the subject comes from the ID token, the expiry is the
    // stored one (the token's own expiry is not used). None when the ID token is unreadable.
    static std::optional<SignedInSession> from_stored(const SecretString& access_token,
                                                      const SecretString& refresh_token,
                                                      const SecretString& id_token,
                                                      std::int64_t stored_expires_at);

    SignedInSession clone() const;

    friend bool operator==(const SignedInSession&, const SignedInSession&) = default;
};

// What the start-up load hands to the core with the Started message: the settings, the restored
// login, the three offline copies and whether the system theme is dark.
struct StartupData {
    domain::Settings settings;
    std::optional<SignedInSession> session;
    std::optional<api::QueryCache> query_cache;
    std::optional<api::AppConfig> app_config;
    std::optional<api::CachedProfile> profile;
    bool system_dark = false;
};

}  // namespace qm::core
