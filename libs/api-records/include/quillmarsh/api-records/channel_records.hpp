#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <quillmarsh/api-records/binding.hpp>
#include <quillmarsh/base/timestamp.hpp>

// A channel's voting set-up as the web API sends it, and the body that changes it.
namespace qm::api {

// A user of the web API.
struct UserDto {
    std::string id;
    Timestamp created_at;
    Timestamp updated_at;
    std::string twitch_id;
    std::string display_name;

    friend bool operator==(const UserDto&, const UserDto&) = default;
};

// The own fields of a viewer vote; they stand at the level of the vote object.
struct VoteDto {
    std::string id;
    Timestamp created_at;
    Timestamp updated_at;
    std::string channel_id;
    std::optional<std::string> voter_id;
    std::optional<std::string> voice_effect_id;

    friend bool operator==(const VoteDto&, const VoteDto&) = default;
};

// One viewer vote with its voter. Read from an object only; a failing vote part fails it.
struct VoteWithVoterDto {
    VoteDto vote;
    std::optional<UserDto> voter;

    friend bool operator==(const VoteWithVoterDto&, const VoteWithVoterDto&) = default;
};

// The own fields of a channel configuration: present only when all seven keys read.
struct ChannelConfigurationFieldsDto {
    std::string id;
    Timestamp created_at;
    Timestamp updated_at;
    bool voting_is_enabled = false;
    // The vote cooldown (key `cooldown`), added unscaled to millisecond times.
    std::int32_t cooldown_ms = 0;
    std::string chat_message;
    std::string user_id;

    friend bool operator==(const ChannelConfigurationFieldsDto&,
                           const ChannelConfigurationFieldsDto&) = default;
};

// A channel's configuration. Any failure among the seven keys of `fields` leaves it absent and
// the rest of the record reads on; a failing `user`, `lastVote` or `serverTime` fails it.
struct ChannelConfigurationDto {
    std::optional<ChannelConfigurationFieldsDto> fields;
    std::optional<UserDto> user;
    std::optional<VoteWithVoterDto> last_vote;
    std::optional<Timestamp> server_time;

    friend bool operator==(const ChannelConfigurationDto&,
                           const ChannelConfigurationDto&) = default;
};

// The body of a configuration change: only the set members are written.
struct ChannelConfigurationPatch {
    std::optional<bool> voting_is_enabled;
    std::optional<std::string> chat_message;
    std::optional<std::int32_t> cooldown_ms;

    friend bool operator==(const ChannelConfigurationPatch&,
                           const ChannelConfigurationPatch&) = default;
};

// The compact request body; "{}" with nothing set.
std::string to_body(const ChannelConfigurationPatch& patch);

}  // namespace qm::api
