#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/platform/credential_store.hpp>
#include <quillmarsh/platform/picture_cache.hpp>

// The bodies of the one-shot blocking jobs that asynchronous tasks hand to the blocking pool.
// Each takes ownership of a shared reference to its store and of its arguments, runs its one
// call, releases what it owns and returns the call's result unchanged. Blocking.
//
//     pool.spawn([store, password = std::move(password)]() mutable {
//         return write_obs_password(std::move(store), std::move(password));
//     });
namespace qm::platform {

// Keeps the OBS WebSocket password. The password is wiped right after the call, whatever its
// outcome.
std::expected<void, CredentialError> write_obs_password(std::shared_ptr<CredentialStore> store,
                                                        SecretString password);

// The kept OBS WebSocket password, or none.
std::expected<std::optional<SecretString>, CredentialError> read_obs_password(
    std::shared_ptr<CredentialStore> store);

// The picture kept for `url`, or none.
std::optional<std::string> read_cached_picture(std::shared_ptr<const PictureCache> cache,
                                               std::string url);

// Keeps `bytes` as the picture of `url`.
std::expected<void, StoreError> write_cached_picture(std::shared_ptr<const PictureCache> cache,
                                                     std::string url, std::string bytes);

}  // namespace qm::platform
