#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include <quillmarsh/api-records/profile_cache.hpp>
#include <quillmarsh/api-records/query_cache.hpp>
#include <quillmarsh/api-records/service_records.hpp>
#include <quillmarsh/domain/settings.hpp>
#include <quillmarsh/platform/credential_store.hpp>
#include <quillmarsh/platform/json_cache.hpp>
#include <quillmarsh/platform/settings_store.hpp>
#include <quillmarsh/platform/store_writer.hpp>
#include <quillmarsh/platform/stored_login.hpp>

namespace qm::platform {

// The writes the program queues in the background.
enum class BackgroundWriteKind : std::uint8_t {
    StoreLogin,
    ClearStoredLogin,
    SaveSettings,
    SaveQueryCache,
    SaveAppConfigCache,
    SaveProfileCache,
};

// What the user is told when a write of this kind fails, e.g. "Could not save the settings".
std::string_view failure_text(BackgroundWriteKind kind);

// A queued write and the kind that names its failure for the user.
struct BackgroundWrite {
    BackgroundWriteKind kind;
    PendingWrite pending;
};

// The three background writers, built once at start-up: "keychain" (the stored login),
// "settings" and "query-cache" (the three cache files). Each write owns a shared reference to its
// store and a copy of what it writes; its failure text is the store's error message. [any thread]
//
//     StoreWriters writers({.error = log_error});
//     BackgroundWrite write = writers.save_settings(settings_store, settings);
//     ...
//     if (auto done = write.pending.wait(); !done) { toast(failure_text(write.kind)); }
//     writers.drain();   // at shutdown
struct StoreWriters {
    explicit StoreWriters(StoreWriterOptions options = {});

    std::shared_ptr<StoreWriter> keychain;
    std::shared_ptr<StoreWriter> settings;
    std::shared_ptr<StoreWriter> query_cache;

    BackgroundWrite store_login(std::shared_ptr<CredentialStore> store,
                                StoredSession session) const;
    BackgroundWrite clear_stored_login(std::shared_ptr<CredentialStore> store) const;
    BackgroundWrite save_settings(std::shared_ptr<SettingsStore> store,
                                  domain::Settings values) const;
    BackgroundWrite save_query_cache(std::shared_ptr<const JsonCache<api::QueryCache>> cache,
                                     api::QueryCache record) const;
    BackgroundWrite save_app_config_cache(std::shared_ptr<const JsonCache<api::AppConfig>> cache,
                                          api::AppConfig record) const;
    BackgroundWrite save_profile_cache(std::shared_ptr<const JsonCache<api::CachedProfile>> cache,
                                       api::CachedProfile record) const;

    // Stops all three and waits, at most `bound` in all, for their queued writes; true when every
    // writer finished.
    bool drain(std::chrono::milliseconds bound = StoreWriter::default_drain_bound);
};

}  // namespace qm::platform
