#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include <quillmarsh/api-records/profile_cache.hpp>
#include <quillmarsh/api-records/query_cache.hpp>
#include <quillmarsh/api-records/service_records.hpp>
#include <quillmarsh/platform/store_error.hpp>
#include <quillmarsh/platform/warning_sink.hpp>

namespace qm::platform {

// The format version this build writes and accepts in the cache files.
inline constexpr std::uint32_t cache_format_version = 1;

// One record kept between runs so the program can show it before the network answers.
template <class R>
class JsonCache {
  public:
    virtual ~JsonCache() = default;

    // The kept record, or none when there is none or it cannot be used. Never fails and never
    // changes the file (temporary files that interrupted saves left beside it are removed).
    // Blocking.
    virtual std::optional<R> load() const = 0;
    // Replaces the kept record. Blocking.
    virtual std::expected<void, StoreError> save(const R& record) const = 0;
    // Forgets the kept record; nothing kept is fine. Blocking.
    virtual std::expected<void, StoreError> clear() const = 0;
};

// Where a cache file reports why it starts empty. Both sinks take events in the shape of a
// warning; `info` carries the info-level event about a file of another format version.
struct CacheLog {
    WarningSink warn = {};
    WarningSink info = {};
};

// A cache in one JSON file: {"version":1,"data":<record>}, written compactly and atomically.
// Reading is strict: the envelope is an object (keys in any order, unknown keys skipped, a
// repeated or missing key refused) or the array [version, data], and only white space may follow
// it. A missing file is quietly empty; an unreadable or damaged one is warned about ("cannot read
// the query cache", "corrupt query cache; starting empty", each with path and error) and one of
// another version noted at info level ("ignoring a query cache from another version" with
// version). The three files share these texts; the path tells them apart. The version is
// compared only after the whole file was read, so a damaged file of any version is reported as
// damaged. Holds only its path; [any thread].
//
//     JsonFileCache<api::AppConfig> cache(paths.app_config_file(), log);
//     if (auto config = cache.load()) { use(*config); }
template <class R>
class JsonFileCache final : public JsonCache<R> {
  public:
    static constexpr std::string_view log_target = "quillmarsh_desktop_platform::query_cache";

    explicit JsonFileCache(std::filesystem::path file, CacheLog log = {})
        : file_(std::move(file)), log_(std::move(log)) {}

    std::optional<R> load() const override;
    std::expected<void, StoreError> save(const R& record) const override;
    std::expected<void, StoreError> clear() const override;

    const std::filesystem::path& file() const noexcept { return file_; }

  private:
    std::filesystem::path file_;
    CacheLog log_;
};

using QueryCacheFile = JsonFileCache<api::QueryCache>;       // query-cache.json
using ProfileCacheFile = JsonFileCache<api::CachedProfile>;  // profile.json
using AppConfigCacheFile = JsonFileCache<api::AppConfig>;    // app-config.json

extern template class JsonFileCache<api::QueryCache>;
extern template class JsonFileCache<api::CachedProfile>;
extern template class JsonFileCache<api::AppConfig>;

}  // namespace qm::platform
