/*
 * Describes the JSON shape of users, votes and channel configurations as compile-time tables for
 * the record binder. Two of the records embed another one, whose keys lie flat in the same object
 * as the outer record's own keys. The order inside each fields array carries meaning: members are
 * written in that order, and the first missing key in it is the one an error names.
 */
#pragma once

#include <quillmarsh/api-records/channel_records.hpp>
#include <quillmarsh/json/record_binder.hpp>

namespace qm::binding {

template <>
struct Table<api::UserDto> {
    static constexpr std::string_view name = "struct UserDto";
    // A user can also be read from a JSON array, where these five entries give the meaning of each
    // position. Moving an entry therefore changes what such an array means.
    static constexpr std::array fields = {
        required<&api::UserDto::id>("id"),
        required<&api::UserDto::created_at>("createdAt"),
        required<&api::UserDto::updated_at>("updatedAt"),
        required<&api::UserDto::twitch_id>("twitchId"),
        required<&api::UserDto::display_name>("displayName"),
    };
};

template <>
struct Table<api::VoteDto> {
    static constexpr std::string_view name = "struct VoteDto";
    static constexpr std::array fields = {
        required<&api::VoteDto::id>("id"),
        required<&api::VoteDto::created_at>("createdAt"),
        required<&api::VoteDto::updated_at>("updatedAt"),
        required<&api::VoteDto::channel_id>("channelId"),
        optional<&api::VoteDto::voter_id>("voterId", Written::NullWhenAbsent),
        optional<&api::VoteDto::voice_effect_id>("voiceEffectId", Written::NullWhenAbsent),
    };
};

// The vote's keys, such as id and channelId, stand beside voter in one object. The embedded part
// is not optional here, so a failure among its keys fails the whole record.
template <>
struct Table<api::VoteWithVoterDto> {
    static constexpr std::string_view name = "struct VoteWithVoterDto";
    using Embedded = EmbeddedPart<&api::VoteWithVoterDto::vote>;
    static constexpr std::array fields = {
        optional<&api::VoteWithVoterDto::voter>("voter", Written::NullWhenAbsent),
    };
};

template <>
struct Table<api::ChannelConfigurationFieldsDto> {
    using Dto = api::ChannelConfigurationFieldsDto;
    static constexpr std::string_view name = "struct ChannelConfigurationFieldsDto";
    // The key cooldown fills cooldown_ms without conversion: 30000 in the text is 30000 in the
    // member.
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

// The embedded part may be absent: if one of its seven keys is missing, repeated or of the wrong
// type, only fields stays empty and the record still decodes. A bad user, lastVote or serverTime
// fails the record instead.
template <>
struct Table<api::ChannelConfigurationDto> {
    using Dto = api::ChannelConfigurationDto;
    static constexpr std::string_view name = "struct ChannelConfigurationDto";
    using Embedded = EmbeddedPart<&Dto::fields>;
    static constexpr std::array fields = {
        optional<&Dto::user>("user", Written::WhenPresent),
        optional<&Dto::last_vote>("lastVote", Written::NullWhenAbsent),
        optional<&Dto::server_time>("serverTime", Written::WhenPresent),
    };
};

template <>
struct Table<api::ChannelConfigurationPatch> {
    using Patch = api::ChannelConfigurationPatch;
    static constexpr std::string_view name = "struct ChannelConfigurationPatch";
    // Presence decides what is written, not the value, so a member set to false still goes out.
    static constexpr std::array fields = {
        optional<&Patch::voting_is_enabled>("votingIsEnabled", Written::WhenPresent),
        optional<&Patch::chat_message>("chatMessage", Written::WhenPresent),
        optional<&Patch::cooldown_ms>("cooldown", Written::WhenPresent),
    };
};

}  // namespace qm::binding
