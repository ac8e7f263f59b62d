/*
 * Requests decoders and encoders for the Twitch profile and its cached form.
 */
#include "cache_tables.hpp"

QM_BINDING_DECODABLE(qm::api::TwitchProfile);
QM_BINDING_ENCODABLE(qm::api::TwitchProfile);
QM_BINDING_DECODABLE(qm::api::CachedProfile);
QM_BINDING_ENCODABLE(qm::api::CachedProfile);
