/*
 * Instantiates reading and writing for the channel records. Only the configuration is also read
 * from the web API's envelope, and the patch just gets a writer.
 */
#include "records/channel_tables.hpp"

QM_API_DECODABLE(qm::api::UserDto);
QM_API_ENCODABLE(qm::api::UserDto);
QM_API_DECODABLE(qm::api::VoteWithVoterDto);
QM_API_ENCODABLE(qm::api::VoteWithVoterDto);
QM_API_DECODABLE(qm::api::ChannelConfigurationDto);
QM_API_ENCODABLE(qm::api::ChannelConfigurationDto);
QM_API_ENVELOPED(qm::api::ChannelConfigurationDto);

namespace qm::api {

std::string to_body(const ChannelConfigurationPatch& patch) {
    return write_compact(patch);
}

}  // namespace qm::api
