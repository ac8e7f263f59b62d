/*
 * Keeps one record of type R in a file as a JSON envelope that pairs a format version with the
 * data. Loading treats every problem as an empty cache: the caller gets nothing and the log sink
 * hears why, except that a missing file stays quiet. Saving and clearing return their failures to
 * the caller instead of logging them.
 */
#include <string>

#include <quillmarsh/api-records/binding.hpp>
#include <quillmarsh/api-records/cache_envelope.hpp>
#include <quillmarsh/json/json_writer.hpp>
#include <quillmarsh/platform/atomic_write.hpp>
#include <quillmarsh/platform/json_cache.hpp>
#include <quillmarsh/platform/read_file.hpp>

namespace qm::platform {
namespace {

void report_cache_event(const WarningSink& sink, std::string_view message,
                        std::vector<LogField> fields) {
    // Calling an empty std::function throws std::bad_function_call, so an unset sink has to be
    // skipped here.
    if (sink) {
        sink(Warning{
            .target = QueryCacheFile::log_target, .message = message, .fields = std::move(fields)});
    }
}

}  // namespace

template <class R>
std::optional<R> JsonFileCache<R>::load() const {
    remove_stale_temporary_files(file_);
    const auto content = read_whole_file(file_);
    if (!content) {
        if (content.error().code != std::errc::no_such_file_or_directory) {
            report_cache_event(log_.warn, "cannot read the query cache",
                               {{"path", file_.string()}, {"error", content.error().message()}});
        }
        return std::nullopt;
    }
    auto envelope = api::decode_document<api::CacheEnvelope<R>>(*content);
    if (!envelope) {
        report_cache_event(log_.warn, "corrupt query cache; starting empty",
                           {{"path", file_.string()}, {"error", envelope.error().message()}});
        return std::nullopt;
    }
    // Checked only once the whole envelope has decoded, so a file that does not decode is reported
    // as corrupt whatever version it carries. A mismatch goes to the info sink, not the warning
    // one, and the file stays in place.
    if (envelope->version != cache_format_version) {
        report_cache_event(log_.info, "ignoring a query cache from another version",
                           {{"version", std::to_string(envelope->version)}});
        return std::nullopt;
    }
    return std::move(envelope->data);
}

template <class R>
std::expected<void, StoreError> JsonFileCache<R>::save(const R& record) const {
    // The envelope is written around the record in place, so the record is not copied.
    JsonWriter writer;
    writer.begin_object();
    writer.key("version");
    writer.value(cache_format_version);
    writer.key("data");
    // A record that cannot be encoded returns before the file is touched, so the previously saved
    // cache survives.
    if (auto data = api::encode(writer, record); !data) {
        return std::unexpected(StoreError::serialization(data.error().message()));
    }
    writer.end_object();
    if (auto written = write_file_atomically(file_, writer.text()); !written) {
        return std::unexpected(StoreError::io(written.error()));
    }
    return {};
}

template <class R>
std::expected<void, StoreError> JsonFileCache<R>::clear() const {
    std::error_code ec;
    std::filesystem::remove(file_, ec);  // false without an error when there is no file
    if (ec) {
        return std::unexpected(StoreError::io(IoError::from(ec)));
    }
    return {};
}

// The member templates are defined in this source file, so a cache of another record type needs
// its own line here or it will not link.
template class JsonFileCache<api::QueryCache>;
template class JsonFileCache<api::CachedProfile>;
template class JsonFileCache<api::AppConfig>;

}  // namespace qm::platform
