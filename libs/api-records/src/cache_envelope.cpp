/*
 * Only the decoding side is requested for the cache envelope around these three payloads.
 */
#include "cache_tables.hpp"
#include "service_tables.hpp"

QM_BINDING_DECODABLE(qm::api::CacheEnvelope<qm::api::QueryCache>);
QM_BINDING_DECODABLE(qm::api::CacheEnvelope<qm::api::CachedProfile>);
QM_BINDING_DECODABLE(qm::api::CacheEnvelope<qm::api::AppConfig>);
