/*
 * Field tables that bind users, votes and channel configurations to JSON. Two of the records embed
 * another one, whose table supplies the shared keys, so a key added there shows up in both. The
 * keys are the web API's names: renaming a member is harmless, changing a key is not.
 */
#pragma once

#include <quillmarsh/api-client/records/channel_records.hpp>

#include "records/binder.hpp"

namespace qm::api {

template <>
struct Table<UserDto> {
    static constexpr std::string_view name = "struct UserDto";
    static constexpr std::array fields = {
        required<&UserDto::id>("id"),
        required<&UserDto::created_at>("createdAt"),
        required<&UserDto::updated_at>("updatedAt"),
        required<&UserDto::twitch_id>("twitchId"),
        required<&UserDto::display_name>("displayName"),
    };
};

template <>
struct Table<VoteDto> {
    static constexpr std::string_view name = "struct VoteDto";
    // A vote may lack its voter or its effect; both are then written as null and not left out.
    static constexpr std::array fields = {
        required<&VoteDto::id>("id"),
        required<&VoteDto::created_at>("createdAt"),
        required<&VoteDto::updated_at>("updatedAt"),
        required<&VoteDto::channel_id>("channelId"),
        optional<&VoteDto::voter_id>("voterId", Written::NullWhenAbsent),
        optional<&VoteDto::voice_effect_id>("voiceEffectId", Written::NullWhenAbsent),
    };
};

template <>
struct Table<VoteWithVoterDto> {
    static constexpr std::string_view name = "struct VoteWithVoterDto";
    using Embedded = EmbeddedPart<&VoteWithVoterDto::vote>;
    // The vote's keys stand beside "voter" in the same object, not in a nested one. With an
    // embedded part, this record cannot be read from an array.
    static constexpr std::array fields = {
        optional<&VoteWithVoterDto::voter>("voter", Written::NullWhenAbsent),
    };
};

template <>
struct Table<ChannelConfigurationFieldsDto> {
    using Dto = ChannelConfigurationFieldsDto;
    static constexpr std::string_view name = "struct ChannelConfigurationFieldsDto";
    // The key of cooldown_ms is plain "cooldown", without the unit.
    static constexpr std::array fields = {
        required<&Dto::id>("id"),
        required<&Dto::created_at>("createdAt"),
        required<&Dto::updated_at>("updatedAt"),
        required<&Dto::voting_is_enabled>("votingIsEnabled"),
        required<&Dto::cooldown_ms>("cooldown"),
        required<&Dto::chat_message>("chatMessage"),
        required<&Dto::user_id>("userId"),
    };
};

template <>
struct Table<ChannelConfigurationDto> {
    using Dto = ChannelConfigurationDto;
    static constexpr std::string_view name = "struct ChannelConfigurationDto";
    using Embedded = EmbeddedPart<&Dto::fields>;
    // Absent values are written in two ways: without any of the three, the text has
    // "lastVote":null but neither "user" nor "serverTime".
    static constexpr std::array fields = {
        optional<&Dto::user>("user", Written::WhenPresent),
        optional<&Dto::last_vote>("lastVote", Written::NullWhenAbsent),
        optional<&Dto::server_time>("serverTime", Written::WhenPresent),
    };
};

template <>
struct Table<ChannelConfigurationPatch> {
    using Patch = ChannelConfigurationPatch;
    static constexpr std::string_view name = "struct ChannelConfigurationPatch";
    // Absent fields are left out, so a patch names only what it changes: a cooldown of 5000 alone
    // gives {"cooldown":5000}, and an empty patch gives {}.
    static constexpr std::array fields = {
        optional<&Patch::voting_is_enabled>("votingIsEnabled", Written::WhenPresent),
        optional<&Patch::chat_message>("chatMessage", Written::WhenPresent),
        optional<&Patch::cooldown_ms>("cooldown", Written::WhenPresent),
    };
};

}  // namespace qm::api
