#pragma once

#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/api-records/binding.hpp>
#include <quillmarsh/api-records/channel_records.hpp>
#include <quillmarsh/api-records/voice_effect_records.hpp>

namespace qm::api {

// The channel's data kept in the query cache: the channel id the data were fetched for, its
// configuration and its effect library. An empty list and none are different values. All three
// members are always written (none as null); read back, every timestamp keeps whole
// milliseconds only.
struct QueryCache {
    std::string channel;
    std::optional<ChannelConfigurationDto> configuration;
    std::optional<std::vector<VoiceEffectDto>> effects;

    friend bool operator==(const QueryCache&, const QueryCache&) = default;
};

}  // namespace qm::api
