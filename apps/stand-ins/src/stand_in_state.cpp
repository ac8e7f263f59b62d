/*
 * Holds one demo channel in memory and lets several threads read and change it through a single
 * mutex. Methods hand out copies, so a caller's result stays as it was while other threads go on
 * changing the channel. Effects and votes draw their numbers from one shared counter, and votes
 * are kept apart from the effects in a map keyed by effect id. The mutex is not recursive, so a
 * method must release it before calling another that locks.
 */
#include "stand_in_state.hpp"

#include <algorithm>

#include "id_tokens.hpp"

namespace qm::stand_ins {
namespace {

// Overwrites just the fields the patch carries and leaves the rest as they are. It neither locks
// nor touches the id or the timestamps: the caller holds the mutex when the effect is a stored
// one, and sets `updated_at` itself.
void apply(api::VoiceEffectDto& effect, const api::VoiceEffectPatch& patch) {
    if (patch.type) {
        effect.type = *patch.type;
    }
    if (patch.title) {
        effect.title = *patch.title;
    }
    if (patch.position) {
        effect.position = *patch.position;
    }
    if (patch.sku) {
        effect.sku = *patch.sku;
    }
    if (patch.duration_ms) {
        effect.duration_ms = *patch.duration_ms;
    }
    if (patch.cooldown_ms) {
        effect.cooldown_ms = *patch.cooldown_ms;
    }
    if (patch.settings) {
        effect.settings = *patch.settings;
    }
    if (patch.in_extension) {
        effect.in_extension = *patch.in_extension;
    }
}

}  // namespace

api::ChannelConfigurationDto StandInState::configuration(Timestamp now) const {
    std::lock_guard lock(mutex_);
    auto configuration = channel_.configuration;
    // The time goes into the copy alone, so the stored configuration does not change on a read.
    configuration.server_time = now;
    return configuration;
}

api::ChannelConfigurationDto StandInState::update_configuration(
    const api::ChannelConfigurationPatch& patch, Timestamp now) {
    std::lock_guard lock(mutex_);
    // Dereferenced without a check, so the channel must have been built with its configuration
    // fields set.
    auto& fields = *channel_.configuration.fields;
    if (patch.voting_is_enabled) {
        fields.voting_is_enabled = *patch.voting_is_enabled;
    }
    if (patch.chat_message) {
        fields.chat_message = *patch.chat_message;
    }
    if (patch.cooldown_ms) {
        fields.cooldown_ms = *patch.cooldown_ms;
    }
    // Moves even when the patch is empty.
    fields.updated_at = now;
    auto configuration = channel_.configuration;
    configuration.server_time = now;
    return configuration;
}

std::vector<api::VoiceEffectDto> StandInState::effects() const {
    std::lock_guard lock(mutex_);
    return channel_.effects;
}

std::optional<api::VoiceEffectWithVotesDto> StandInState::effect(std::string_view id) const {
    std::lock_guard lock(mutex_);
    const auto found =
        std::ranges::find_if(channel_.effects, [&](const auto& e) { return e.id == id; });
    if (found == channel_.effects.end()) {
        return std::nullopt;
    }
    // An effect without votes has no entry here, which gives an empty list and not a missing
    // effect.
    const auto votes = votes_.find(id);
    return api::VoiceEffectWithVotesDto{
        .effect = *found,
        .votes = votes == votes_.end() ? std::vector<api::VoteWithVoterDto>{} : votes->second};
}

std::optional<api::VoiceEffectDto> StandInState::create_effect(const api::VoiceEffectPatch& patch,
                                                               Timestamp now) {
    // Refused before the counter is touched, so a refused patch uses up no number.
    if (!patch.type || !patch.title) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    // The values here are defaults that the patch may replace. The position starts as the current
    // count: with effects at 0, 1 and 2, the new one gets 3.
    api::VoiceEffectDto effect{
        .id = "effect-new-" + std::to_string(next_id_++),
        .created_at = now,
        .updated_at = now,
        .type = {},
        .title = {},
        .position = static_cast<std::int32_t>(channel_.effects.size()),
        .sku = std::nullopt,
        .duration_ms = 15000,
        .cooldown_ms = 30000,
        .settings = std::nullopt,
        .configuration_id = channel_.configuration.fields->id,
        .in_extension = std::nullopt,
    };
    apply(effect, patch);
    channel_.effects.push_back(effect);
    return effect;
}

std::optional<api::VoiceEffectWithVotesDto> StandInState::update_effect(
    std::string_view id, const api::VoiceEffectPatch& patch, Timestamp now) {
    {
        std::lock_guard lock(mutex_);
        const auto found =
            std::ranges::find_if(channel_.effects, [&](const auto& e) { return e.id == id; });
        if (found == channel_.effects.end()) {
            return std::nullopt;
        }
        apply(*found, patch);
        found->updated_at = now;
    }
    // Called after the block above has released the mutex, because `effect` locks it again. If
    // another thread deletes the effect in between, the answer is none.
    return effect(id);
}

bool StandInState::delete_effect(std::string_view id) {
    std::lock_guard lock(mutex_);
    // The votes go together with their effect; an id without votes erases nothing here.
    votes_.erase(std::string(id));
    return std::erase_if(channel_.effects, [&](const auto& e) { return e.id == id; }) > 0;
}

std::optional<api::VoteWithVoterDto> StandInState::cast_vote(std::string_view effect,
                                                             std::string_view voter,
                                                             Timestamp now) {
    std::lock_guard lock(mutex_);
    auto found =
        std::ranges::find_if(channel_.effects, [&](const auto& e) { return e.id == effect; });
    // An id match wins over a type match, so the type is tried only when no effect has that id.
    if (found == channel_.effects.end()) {
        found =
            std::ranges::find_if(channel_.effects, [&](const auto& e) { return e.type == effect; });
    }
    if (found == channel_.effects.end()) {
        return std::nullopt;
    }
    // One number serves the whole vote: 7 gives "vote-7", "viewer-7" and the Twitch id "97". Each
    // vote therefore makes a new viewer, even under a repeated name.
    const std::string number = std::to_string(next_id_++);
    const std::string voter_name = voter.empty() ? "DemoViewer" : std::string(voter);
    api::VoteWithVoterDto vote{
        .vote = {.id = "vote-" + number,
                 .created_at = now,
                 .updated_at = now,
                 .channel_id = std::string(demo_channel_id),
                 .voter_id = "viewer-" + number,
                 .voice_effect_id = found->id},
        .voter = api::UserDto{.id = "viewer-" + number,
                              .created_at = now,
                              .updated_at = now,
                              .twitch_id = "9" + number,
                              .display_name = voter_name},
    };
    // Keyed by the id found, not by the `effect` argument, which may have been a type; `effect`
    // looks votes up by id.
    votes_[found->id].push_back(vote);
    channel_.configuration.last_vote = vote;
    return vote;
}

std::string StandInState::issue_code(std::string challenge) {
    std::string code = random_text(24);
    std::lock_guard lock(mutex_);
    codes_[code] = std::move(challenge);
    return code;
}

std::optional<std::string> StandInState::take_challenge(const std::string& code) {
    std::lock_guard lock(mutex_);
    const auto found = codes_.find(code);
    if (found == codes_.end()) {
        return std::nullopt;
    }
    // Moved out before the erase destroys the entry. A second call with the same code finds
    // nothing, so a code works once.
    std::string challenge = std::move(found->second);
    codes_.erase(found);
    return challenge;
}

JsonValue StandInState::active_extensions() const {
    std::lock_guard lock(mutex_);
    // A value that was set replaces the default below as a whole; nothing is merged.
    if (active_extensions_) {
        return *active_extensions_;
    }
    // `front` needs at least one extension in the channel. The first one fills panel slot 1 and
    // the other slots are inactive.
    const auto& extension = channel_.extensions.front();
    const JsonValue active_panel = JsonObject{{"active", true},
                                              {"id", extension.id},
                                              {"version", extension.version},
                                              {"name", extension.name}};
    const JsonValue inactive = JsonObject{{"active", false}};
    return JsonObject{
        {"panel", JsonObject{{"1", active_panel}, {"2", inactive}, {"3", inactive}}},
        {"overlay", JsonObject{{"1", inactive}}},
        {"component", JsonObject{{"1", inactive}, {"2", inactive}}},
    };
}

void StandInState::set_active_extensions(JsonValue active) {
    std::lock_guard lock(mutex_);
    active_extensions_ = std::move(active);
}

void StandInState::fail_next_api_requests(std::uint32_t count) {
    std::lock_guard lock(mutex_);
    // Replaces what was left of an earlier count: 3 followed by 1 leaves 1, and 0 cancels the
    // failures.
    api_failures_ = count;
}

void StandInState::hold_api(bool held) {
    std::lock_guard lock(mutex_);
    api_held_ = held;
}

bool StandInState::api_held() const {
    std::lock_guard lock(mutex_);
    return api_held_;
}

// Tests and counts down under one lock, so two requests cannot use up the same failure. After a
// count of 2 the calls give true, true, false; the zero test also keeps the unsigned counter from
// wrapping.
bool StandInState::take_api_failure() {
    std::lock_guard lock(mutex_);
    if (api_failures_ == 0) {
        return false;
    }
    --api_failures_;
    return true;
}

}  // namespace qm::stand_ins
