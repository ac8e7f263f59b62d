/*
 * Gives single credential store and picture cache operations the form of free functions that hold
 * shared ownership of the store and their own arguments, so a call does not depend on the caller's
 * objects staying alive.
 */
#include <quillmarsh/platform/store_tasks.hpp>

namespace qm::platform {

std::expected<void, CredentialError> write_obs_password(std::shared_ptr<CredentialStore> store,
                                                        SecretString password) {
    auto done = store->set(credential_entry::obs_password, password);
    // Wipes this function's copy whether or not the store accepted it.
    password.clear();
    return done;
}

std::expected<std::optional<SecretString>, CredentialError> read_obs_password(
    std::shared_ptr<CredentialStore> store) {
    return store->get(credential_entry::obs_password);
}

std::optional<std::string> read_cached_picture(std::shared_ptr<const PictureCache> cache,
                                               std::string url) {
    return cache->load(url);
}

std::expected<void, StoreError> write_cached_picture(std::shared_ptr<const PictureCache> cache,
                                                     std::string url, std::string bytes) {
    return cache->save(url, bytes);
}

}  // namespace qm::platform
