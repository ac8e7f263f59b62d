/*
 * Instantiates the reading and writing code for the channel records and turns a configuration
 * patch into compact JSON.
 */
#include "channel_tables.hpp"
#include "envelope.hpp"

QM_BINDING_DECODABLE(qm::api::UserDto);
QM_BINDING_ENCODABLE(qm::api::UserDto);
QM_BINDING_DECODABLE(qm::api::VoteWithVoterDto);
QM_BINDING_ENCODABLE(qm::api::VoteWithVoterDto);
QM_BINDING_DECODABLE(qm::api::ChannelConfigurationDto);
QM_BINDING_ENCODABLE(qm::api::ChannelConfigurationDto);
QM_API_ENVELOPED(qm::api::ChannelConfigurationDto);

namespace qm::api {

std::string to_body(const ChannelConfigurationPatch& patch) {
    // Unset members are left out, so an empty patch gives {}.
    return binding::write_compact(patch);
}

}  // namespace qm::api
