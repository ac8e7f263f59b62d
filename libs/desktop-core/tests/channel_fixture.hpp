#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core_script.hpp"

// A signed-in channel for the library, playback, lane and vote scripts: the periodic checks that
// do not concern them are pushed far out, so a Tick shows only what the script is about.
//
//     ChannelScript script;
//     script.load({fx("a", "robot", 1)}, voting(false));
//     script.send(msg::EffectCardAction{card_action::Activate{"a"}});
namespace qm::core::testing {

// A library effect of `type` at `position`, out of the extension unless `in_extension`.
api::VoiceEffectDto fx(std::string id, std::string type, std::int32_t position,
                       std::optional<bool> in_extension = false);
// `count` robot effects "fx-00", "fx-01", … with positions count − 1 down to 0, so display order
// is the reverse of library order.
std::vector<api::VoiceEffectDto> reversed_library(std::size_t count);

// A configuration with its own part: voting on or off, a 30 s vote cooldown.
api::ChannelConfigurationDto voting(bool enabled);

// A viewer's vote for `effect` made at `created_unix_ms`.
api::VoteWithVoterDto vote_for(std::string id, std::optional<std::string> effect,
                               std::int64_t created_unix_ms);

// Audio and report records with their usual blanks filled in.
inline cmd::Audio activate(std::uint64_t token, std::optional<std::string> effect,
                           std::optional<std::uint64_t> duration_ms = std::nullopt) {
    return audio(domain::audio_cmd::Activate{
        .token = token, .effect = std::move(effect), .duration_ms = duration_ms});
}
inline msg::LaneBuilt built(std::string effect, std::uint32_t latency_samples = 0,
                            std::optional<std::string> note = std::nullopt) {
    return msg::LaneBuilt{
        {.effect = std::move(effect), .note = std::move(note), .latency_samples = latency_samples}};
}

struct ChannelScript : Script {
    ChannelScript();

    // The configuration answer, then the library answer; returns the commands of the second.
    std::vector<CoreCommand> load(std::vector<api::VoiceEffectDto> effects,
                                  api::ChannelConfigurationDto configuration);
    std::vector<CoreCommand> answer(ApiResponse response) {
        return send(msg::ApiResponse{std::move(response)});
    }
    std::vector<CoreCommand> play(std::optional<std::string> effect) {
        return send(msg::EffectCardAction{card_action::Activate{std::move(effect)}});
    }
    std::vector<CoreCommand> vote(const api::VoteWithVoterDto& v);
    // Moves both clocks to the monotonic time `mono_ms`.
    void at(std::uint64_t mono_ms) { advance(mono_ms - now.mono_ms); }
};

}  // namespace qm::core::testing
