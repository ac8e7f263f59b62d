/*
 * Requests both JSON decoding and encoding for two profile records.
 */
#include "records/cache_tables.hpp"

QM_API_DECODABLE(qm::api::TwitchProfile);
QM_API_ENCODABLE(qm::api::TwitchProfile);
QM_API_DECODABLE(qm::api::CachedProfile);
QM_API_ENCODABLE(qm::api::CachedProfile);
