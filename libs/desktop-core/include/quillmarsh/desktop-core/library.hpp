#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <quillmarsh/api-records/voice_effect_records.hpp>
#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/domain/audio_command.hpp>

// The channel's effect library as the engine's lanes see it: which effects keep a lane, with the
// settings that are to be heard, and the lane commands that move one list of effects to another.
//
//     auto in_use = effects_needing_lanes(state, *state.library);
//     auto changes = lane_changes(previous, in_use);  // RemoveLane, SetLane, SetParam
namespace qm::core {

// How many effects beyond those in the extension and those in use keep a lane (the recently
// played ones, then the library in display order).
inline constexpr std::size_t spare_lane_target = 16;
// What the engine holds: lanes beyond these are not asked for, and their effects show as not
// loaded.
inline constexpr std::size_t max_live_lanes = 32;
inline constexpr std::size_t max_async_lanes = 2;

// The library in display order: a stable ascending sort by `position`.
std::vector<const api::VoiceEffectDto*> sorted_effects(
    const std::vector<api::VoiceEffectDto>& effects);

// `effect` with its settings replaced by the draft sent for it, when there is one.
api::VoiceEffectDto with_draft_settings(const std::map<std::string, JsonValue, std::less<>>& drafts,
                                        const api::VoiceEffectDto& effect);

// The effects of `entries` that keep an engine lane, in the order of `entries`, each with the
// settings to be heard (the editor's for the effect open in it, else its draft, else its own).
// Kept: every effect in the extension (an absent flag counts as in it); the selected, waiting,
// previewed and edited effects; then, while fewer than 16 ids are collected, the recently
// played effects and the rest in display order. At most 32 lanes, 2 of them of an asynchronous
// type, in that order of importance. Reads only `entries`, never `state.library`.
std::vector<api::VoiceEffectDto> effects_needing_lanes(
    const CoreState& state, const std::vector<api::VoiceEffectDto>& entries);

// The lane commands from the effects of `previous` to those of `current` (both effective
// records): RemoveLane for each id that went, then per current effect a SetLane when it is new,
// its type changed or a structural parameter changed, else a SetParam per changed number
// parameter, in parameter order.
std::vector<domain::AudioCommand> lane_changes(const std::vector<api::VoiceEffectDto>& previous,
                                               const std::vector<api::VoiceEffectDto>& current);

// A baby lane's SetLane with the speaker's measured median pitch added to its settings under
// "speakerMedianHz" (when `apply`); every other command unchanged.
domain::AudioCommand with_speaker_median(domain::AudioCommand command, bool apply, float median_hz);

}  // namespace qm::core
