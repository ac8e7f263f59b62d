#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/base/secret_string.hpp>

namespace qm::platform {

// The identifier under which every credential of the program is kept (the same one the web API
// client sends as its client id).
inline constexpr std::string_view credential_application_id = "com.quillmarsh.QuillMarshApp";

// The entries the program keeps.
namespace credential_entry {
inline constexpr std::string_view access_token = "twitch.access_token";
inline constexpr std::string_view refresh_token = "twitch.refresh_token";
inline constexpr std::string_view id_token = "app.id_token";
inline constexpr std::string_view meta = "meta";
inline constexpr std::string_view obs_password = "obs.websocket_password";
}  // namespace credential_entry

// Why a credential could not be read, written or deleted. The platform's own detail is dropped:
// the text names only the kind of failure.
struct CredentialError {
    enum class Kind : std::uint8_t {
        Unavailable,  // there is no usable store: the user cannot be signed in across runs
        Store,        // the store answered with a failure
    };

    Kind kind;
    std::string text;

    // "credential store unavailable: …" or "credential store error: …".
    std::string message() const;
    friend bool operator==(const CredentialError&, const CredentialError&) = default;
};

// The failures a platform credential store reports.
enum class CredentialStoreFailure : std::uint8_t {
    PlatformFailure,
    NoStorageAccess,
    NoEntry,
    BadEncoding,
    BadDataFormat,
    BadStoreFormat,
    AttributeTooLong,
    InvalidParameter,
    AmbiguousEntry,
    NoDefaultStore,
    NotSupportedByStore,
};

// No storage access and no default store are Unavailable, everything else is Store; the text is
// the failure's name ("no storage access", "platform failure", …).
CredentialError credential_error_from_store(CredentialStoreFailure failure);

// The operating system's store of secrets, one UTF-8 text per entry, addressed by the pair
// (application identifier, entry name). Every operation blocks; callers run them on a store
// writer thread or the blocking pool. [any thread]
//
//     auto token = store.get(credential_entry::access_token);   // text, none, or an error
//     store.set(credential_entry::obs_password, password);
class CredentialStore {
  public:
    virtual ~CredentialStore() = default;

    // The entry's text, or none when there is no such entry.
    virtual std::expected<std::optional<SecretString>, CredentialError> get(
        std::string_view entry) = 0;
    // Creates or replaces the entry.
    virtual std::expected<void, CredentialError> set(std::string_view entry,
                                                     const SecretString& text) = 0;
    // Deletes the entry; deleting one that does not exist succeeds.
    virtual std::expected<void, CredentialError> remove(std::string_view entry) = 0;
};

}  // namespace qm::platform
