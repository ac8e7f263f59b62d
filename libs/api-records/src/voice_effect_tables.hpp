/*
 * Lays out the JSON form of voice effects, of effects with their votes, and of effect patches. An
 * effect's keys lie flat beside its votes, and the vote tables come from channel_tables.hpp. The
 * full record requires most of its keys, while a patch may leave out each of its members.
 */
#pragma once

#include <quillmarsh/api-records/voice_effect_records.hpp>
#include <quillmarsh/json/record_binder.hpp>

#include "channel_tables.hpp"

namespace qm::binding {

template <>
struct Table<api::VoiceEffectDto> {
    using Dto = api::VoiceEffectDto;
    static constexpr std::string_view name = "struct VoiceEffectDto";
    // The keys duration and cooldown name no unit; the members they fill count milliseconds.
    static constexpr std::array fields = {
        required<&Dto::id>("id"),
        required<&Dto::created_at>("createdAt"),
        required<&Dto::updated_at>("updatedAt"),
        required<&Dto::type>("type"),
        required<&Dto::title>("title"),
        required<&Dto::position>("position"),
        optional<&Dto::sku>("sku", Written::NullWhenAbsent),
        required<&Dto::duration_ms>("duration"),
        required<&Dto::cooldown_ms>("cooldown"),
        // Absent and null stay apart: null is a present value.
        defaulted<&Dto::settings>("settings", Written::WhenPresent),
        required<&Dto::configuration_id>("configurationId"),
        trailing<&Dto::in_extension>("inExtension", Written::WhenPresent),
    };
};

// The list of votes is stored under the singular key "vote", beside the embedded effect's keys.
template <>
struct Table<api::VoiceEffectWithVotesDto> {
    static constexpr std::string_view name = "struct VoiceEffectWithVotesDto";
    using Embedded = EmbeddedPart<&api::VoiceEffectWithVotesDto::effect>;
    static constexpr std::array fields = {
        required<&api::VoiceEffectWithVotesDto::votes>("vote"),
    };
};

template <>
struct Table<api::VoiceEffectPatch> {
    using Patch = api::VoiceEffectPatch;
    static constexpr std::string_view name = "struct VoiceEffectPatch";
    // A non_null member may be missing but may not be null. Only sku gives null a meaning, so
    // leaving sku out and sending it as null are two different patches.
    static constexpr std::array fields = {
        non_null<&Patch::type>("type"),
        non_null<&Patch::title>("title"),
        non_null<&Patch::position>("position"),
        // Null sets it to none, which is written as null.
        defaulted<&Patch::sku>("sku", Written::WhenPresent),
        non_null<&Patch::duration_ms>("duration"),
        non_null<&Patch::cooldown_ms>("cooldown"),
        non_null<&Patch::settings>("settings"),
        non_null<&Patch::in_extension>("inExtension"),
    };
};

}  // namespace qm::binding
