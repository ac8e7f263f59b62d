#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/api-records/binding.hpp>
#include <quillmarsh/api-records/channel_records.hpp>
#include <quillmarsh/base/timestamp.hpp>
#include <quillmarsh/json/json_value.hpp>

// A channel's voice effects as the web API sends them, and the body that creates or changes one.
namespace qm::api {

// One voice effect of a channel's library. `type` is the effect kind's id text, kept unchecked.
// Its positional form may leave out `settings` and `inExtension` at the end.
struct VoiceEffectDto {
    std::string id;
    Timestamp created_at;
    Timestamp updated_at;
    std::string type;
    std::string title;
    std::int32_t position = 0;
    // The Bits product of the effect; none means free.
    std::optional<std::string> sku;
    std::int32_t duration_ms = 0;
    std::int32_t cooldown_ms = 0;
    // The effect's parameter object as it came: none when the key is absent, a null value when
    // it was null.
    std::optional<JsonValue> settings;
    std::string configuration_id;
    std::optional<bool> in_extension;

    friend bool operator==(const VoiceEffectDto&, const VoiceEffectDto&) = default;
};

// An effect with its viewers' votes (the key `vote`, required, holds the list). Read from an
// object only; `vote` is checked before the effect's own keys.
struct VoiceEffectWithVotesDto {
    VoiceEffectDto effect;
    std::vector<VoteWithVoterDto> votes;

    friend bool operator==(const VoiceEffectWithVotesDto&,
                           const VoiceEffectWithVotesDto&) = default;
};

// The body that creates or changes an effect: only the set members are written.
struct VoiceEffectPatch {
    std::optional<std::string> type;
    std::optional<std::string> title;
    std::optional<std::int32_t> position;
    // Three states: unset (left out), set to none (written as null), set to a product id.
    std::optional<std::optional<std::string>> sku;
    std::optional<std::int32_t> duration_ms;
    std::optional<std::int32_t> cooldown_ms;
    std::optional<JsonValue> settings;
    std::optional<bool> in_extension;

    friend bool operator==(const VoiceEffectPatch&, const VoiceEffectPatch&) = default;
};

// The compact request body; "{}" with nothing set. `settings` has its object members in byte
// order of their keys at every depth.
std::string to_body(const VoiceEffectPatch& patch);

// Reads a patch from a value built by the application (an object, or an array of the values in
// table order that may end early). Null is refused for every member but `sku`, where it means
// none. Errors carry no position.
std::expected<VoiceEffectPatch, JsonError> read_voice_effect_patch(const JsonValue& value);

}  // namespace qm::api
