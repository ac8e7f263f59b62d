#include <quillmarsh/api-client/records/query_cache.hpp>

#include "records/binder.hpp"
#include "records/voice_effect_tables.hpp"

namespace qm::api {

template <>
struct Table<QueryCache> {
    static constexpr std::string_view name = "struct QueryCache";
    static constexpr std::array fields = {
        required<&QueryCache::channel>("channel"),
        optional<&QueryCache::configuration>("configuration", Written::NullWhenAbsent),
        optional<&QueryCache::effects>("effects", Written::NullWhenAbsent),
    };
};

}  // namespace qm::api

QM_API_DECODABLE(qm::api::QueryCache);
QM_API_ENCODABLE(qm::api::QueryCache);
