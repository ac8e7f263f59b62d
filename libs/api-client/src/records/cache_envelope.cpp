/*
 * Instantiates decoding for the envelopes of the three cached payloads.
 */
#include "records/cache_tables.hpp"
#include "records/service_tables.hpp"

QM_BINDING_DECODABLE(qm::api::CacheEnvelope<qm::api::QueryCache>);
QM_BINDING_DECODABLE(qm::api::CacheEnvelope<qm::api::CachedProfile>);
QM_BINDING_DECODABLE(qm::api::CacheEnvelope<qm::api::AppConfig>);
