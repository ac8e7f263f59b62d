/*
 * Requests both the decoder and the encoder for the query cache.
 */
#include "cache_tables.hpp"

QM_BINDING_DECODABLE(qm::api::QueryCache);
QM_BINDING_ENCODABLE(qm::api::QueryCache);
