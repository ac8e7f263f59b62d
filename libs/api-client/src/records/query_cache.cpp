/*
 * Requests both JSON decoding and encoding for the query cache.
 */
#include "records/cache_tables.hpp"

QM_API_DECODABLE(qm::api::QueryCache);
QM_API_ENCODABLE(qm::api::QueryCache);
