#pragma once

#include <cstdint>

#include <quillmarsh/api-records/binding.hpp>
#include <quillmarsh/api-records/profile_cache.hpp>
#include <quillmarsh/api-records/query_cache.hpp>
#include <quillmarsh/api-records/service_records.hpp>

namespace qm::api {

// The form of the offline cache files: {"version":…,"data":…}, also read from the two-value array
// [version, data]. The version is read whatever it is, so the caller can tell a file of another
// format from a damaged one. Read (decode, decode_document) for QueryCache, CachedProfile and
// AppConfig; writers put the envelope around the record themselves, so it is not copied.
//
//     auto file = decode_document<CacheEnvelope<AppConfig>>(text);
template <class T>
struct CacheEnvelope {
    std::uint32_t version = 0;
    T data;
};

}  // namespace qm::api
