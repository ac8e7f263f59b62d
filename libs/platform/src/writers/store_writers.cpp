/*
 * Sorts the program's background saves onto three writers: one for the keychain, one for settings
 * and one shared by the offline caches. Each save method moves its store and data into a job and
 * returns a BackgroundWrite that pairs the pending result with its kind, from which failure_text
 * gets a message for display. Writes on the same writer keep their order; those on different
 * writers may overlap. drain closes all three and waits for them under a common deadline.
 */
#include <quillmarsh/platform/store_writers.hpp>

namespace qm::platform {
namespace {

// The display text of a store's failure as the write's error.
template <class E>
WriteResult as_write_result(const std::expected<void, E>& done) {
    if (!done) {
        return std::unexpected(done.error().message());
    }
    return {};
}

// The job owns the record and shares the cache, so the caller may change or drop its own copies
// while the write is queued.
template <class R>
BackgroundWrite save_cache(StoreWriter& writer, BackgroundWriteKind kind,
                           std::shared_ptr<const JsonCache<R>> cache, R record) {
    return {kind, writer.submit([cache = std::move(cache), record = std::move(record)] {
                return as_write_result(cache->save(record));
            })};
}

}  // namespace

std::string_view failure_text(BackgroundWriteKind kind) {
    switch (kind) {
        case BackgroundWriteKind::StoreLogin:
            return "Could not save the login in the keychain";
        case BackgroundWriteKind::ClearStoredLogin:
            return "Could not remove the login from the keychain";
        case BackgroundWriteKind::SaveSettings:
            return "Could not save the settings";
        case BackgroundWriteKind::SaveQueryCache:
            return "Could not save the offline cache";
        case BackgroundWriteKind::SaveAppConfigCache:
            return "Could not save the app config cache";
        case BackgroundWriteKind::SaveProfileCache:
            return "Could not save the profile cache";
    }
    // Reached just for a value outside the enumerators. With no default case, compilers can warn
    // when a new kind has no text.
    return "Could not save";
}

StoreWriters::StoreWriters(StoreWriterOptions options)
    : keychain(std::make_shared<StoreWriter>("keychain", options)),
      settings(std::make_shared<StoreWriter>("settings", options)),
      query_cache(std::make_shared<StoreWriter>("query-cache", options)) {}

// Shares the keychain writer with clear_stored_login, so a login followed by a logout ends with
// the login removed, however slow the keychain is.
BackgroundWrite StoreWriters::store_login(std::shared_ptr<CredentialStore> store,
                                          StoredSession session) const {
    return {BackgroundWriteKind::StoreLogin,
            keychain->submit([store = std::move(store), session = std::move(session)] {
                return as_write_result(save_session(*store, session));
            })};
}

BackgroundWrite StoreWriters::clear_stored_login(std::shared_ptr<CredentialStore> store) const {
    return {BackgroundWriteKind::ClearStoredLogin, keychain->submit([store = std::move(store)] {
                return as_write_result(delete_session(*store));
            })};
}

// The values are a snapshot from the time of the call. Two quick saves run in order, so the later
// settings are the ones left in the store.
BackgroundWrite StoreWriters::save_settings(std::shared_ptr<SettingsStore> store,
                                            domain::Settings values) const {
    return {BackgroundWriteKind::SaveSettings,
            settings->submit([store = std::move(store), values = std::move(values)] {
                return as_write_result(store->save(values));
            })};
}

BackgroundWrite StoreWriters::save_query_cache(
    std::shared_ptr<const JsonCache<api::QueryCache>> cache, api::QueryCache record) const {
    return save_cache(*query_cache, BackgroundWriteKind::SaveQueryCache, std::move(cache),
                      std::move(record));
}

// Uses the query cache writer too, so a slow write of one cache delays the others but not the
// settings or the keychain.
BackgroundWrite StoreWriters::save_app_config_cache(
    std::shared_ptr<const JsonCache<api::AppConfig>> cache, api::AppConfig record) const {
    return save_cache(*query_cache, BackgroundWriteKind::SaveAppConfigCache, std::move(cache),
                      std::move(record));
}

BackgroundWrite StoreWriters::save_profile_cache(
    std::shared_ptr<const JsonCache<api::CachedProfile>> cache, api::CachedProfile record) const {
    return save_cache(*query_cache, BackgroundWriteKind::SaveProfileCache, std::move(cache),
                      std::move(record));
}

bool StoreWriters::drain(std::chrono::milliseconds bound) {
    // One deadline for all: with a bound of 2 s and a keychain that needs 1.5 s, about 0.5 s is
    // left for the other two, not 2 s each.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (const auto& writer : {keychain, settings, query_cache}) {
        // All are closed before the first wait, so the three queues empty side by side. Writes
        // submitted afterwards fail at once.
        writer->close();
    }
    bool all = true;
    for (const auto& writer : {keychain, settings, query_cache}) {
        // The wait stands left of &&, so it is still carried out after an earlier writer has
        // missed the deadline.
        all = writer->wait_until(deadline) && all;
    }
    return all;
}

}  // namespace qm::platform
