#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <quillmarsh/platform/credential_store.hpp>

namespace qm::platform {

struct SecretServiceConnection;

// The credential store on the freedesktop Secret Service (GNOME Keyring, KWallet) through
// libsecret. Each entry is one item of the default collection with the attributes
// application=<application id> and entry=<entry name>, so entries are independent of each other
// and of other programs. The service is connected on first use, and again on the call after any
// failure (the keyring daemon may have restarted); when there is no session bus or no Secret
// Service on it, the operation fails as Unavailable ("no default store") and nothing is ever
// written anywhere else. A locked keyring (its default collection, or the entry's item) or a
// refused access is Unavailable ("no storage access") for every operation, reading and deleting
// included; a text that is not UTF-8 is "bad encoding". Blocking; [any thread].
//
//     SecretServiceStore store;   // credential_application_id
//     auto token = store.get(credential_entry::access_token);
class SecretServiceStore final : public CredentialStore {
  public:
    explicit SecretServiceStore(
        std::string application_id = std::string(credential_application_id));
    ~SecretServiceStore() override;
    SecretServiceStore(const SecretServiceStore&) = delete;
    SecretServiceStore& operator=(const SecretServiceStore&) = delete;

    std::expected<std::optional<SecretString>, CredentialError> get(
        std::string_view entry) override;
    std::expected<void, CredentialError> set(std::string_view entry,
                                             const SecretString& text) override;
    std::expected<void, CredentialError> remove(std::string_view entry) override;

  private:
    std::string application_id_;
    std::unique_ptr<SecretServiceConnection> connection_;
};

}  // namespace qm::platform
