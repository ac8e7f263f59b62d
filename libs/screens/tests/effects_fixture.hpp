#pragma once

// Builders of core and motion states for the effects screens' tests, and the simulator helpers
// that read their messages.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/api-records/channel_records.hpp>
#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/motion/motion_state.hpp>
#include <quillmarsh/screens/effects/effects_message.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

namespace qm::screens::testing {

struct EffectSpec {
    std::string id;
    std::string type = "robot";
    std::string title = "";
    std::optional<bool> in_extension = false;
    std::optional<std::string> sku = std::nullopt;
    std::int32_t duration_ms = 15'000;
    std::int32_t cooldown_ms = 30'000;
    std::int32_t position = 0;
};

inline api::VoiceEffectDto effect(EffectSpec spec) {
    api::VoiceEffectDto record;
    record.id = std::move(spec.id);
    record.type = std::move(spec.type);
    record.title = std::move(spec.title);
    record.in_extension = spec.in_extension;
    record.sku = std::move(spec.sku);
    record.duration_ms = spec.duration_ms;
    record.cooldown_ms = spec.cooldown_ms;
    record.position = spec.position;
    return record;
}

// `count` robots "fx-0" ... titled "Effect 0" ..., the first `in_extension` of them in the
// extension, in display order.
inline std::vector<api::VoiceEffectDto> effects(std::size_t count, std::size_t in_extension = 0) {
    std::vector<api::VoiceEffectDto> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(effect({.id = "fx-" + std::to_string(i),
                              .title = "Effect " + std::to_string(i),
                              .in_extension = i < in_extension,
                              .position = static_cast<std::int32_t>(i)}));
    }
    return out;
}

// A core state built step by step: signed in or not, a library, what plays and how the channel's
// viewer voting stands.
class CoreBuilder {
  public:
    CoreBuilder& signed_in() {
        core_.auth = core::auth::SignedIn{};
        return *this;
    }
    CoreBuilder& library(std::vector<api::VoiceEffectDto> effects) {
        core_.library = std::move(effects);
        return *this;
    }
    CoreBuilder& loading() {
        core_.library_loading = true;
        return *this;
    }
    CoreBuilder& search(std::string text) {
        core_.search_text = std::move(text);
        return *this;
    }
    // The streamer played it: untimed.
    CoreBuilder& playing(std::string id) {
        core_.playback.selected = std::move(id);
        return *this;
    }
    // Chat picked it: timed, `progress` of `duration_ms` gone, started by `voter` when given.
    CoreBuilder& chat_pick(std::string id, std::int64_t duration_ms, float progress,
                           std::optional<std::string> voter = std::nullopt) {
        core_.playback.selected = id;
        core_.playback.chat_pick = core::ChatPick{.vote_id = "vote-1", .effect = id};
        auto& pair = core_.countdowns.by_effect[id];
        pair.first = {.ends_at_ms = 1, .duration_ms = duration_ms, .progress = progress};
        if (voter) {
            auto& configuration = ensure_configuration();
            api::VoteWithVoterDto vote;
            vote.vote.id = "vote-1";
            vote.voter = api::UserDto{};
            vote.voter->display_name = *voter;
            configuration.last_vote = std::move(vote);
        }
        return *this;
    }
    CoreBuilder& voting(bool enabled) {
        auto& configuration = ensure_configuration();
        configuration.fields.emplace();
        configuration.fields->voting_is_enabled = enabled;
        return *this;
    }
    // The channel is being loaded and no configuration arrived yet.
    CoreBuilder& channel_loading() {
        core_.channel_configuration.reset();
        core_.channel_loading = true;
        return *this;
    }
    // The effect's vote cooldown runs, `progress` of `duration_ms` gone.
    CoreBuilder& cooldown(std::string id, std::int64_t duration_ms, float progress) {
        auto& pair = core_.countdowns.by_effect[id];
        pair.second = {.ends_at_ms = 1, .duration_ms = duration_ms, .progress = progress};
        return *this;
    }
    CoreBuilder& lane_failed(std::string id, std::string text) {
        core::LaneEntry entry;
        entry.state = core::LaneState::Failed;
        entry.error = std::move(text);
        core_.lanes[std::move(id)] = std::move(entry);
        return *this;
    }
    CoreBuilder& lane_unknown_type(std::string id, std::string type) {
        core::LaneEntry entry;
        entry.state = core::LaneState::Ready;
        entry.note = core::lane_note::UnknownType{.type = std::move(type)};
        core_.lanes[std::move(id)] = std::move(entry);
        return *this;
    }

    const core::CoreState& get() const { return core_; }
    core::CoreState& mutable_state() { return core_; }

  private:
    api::ChannelConfigurationDto& ensure_configuration() {
        if (!core_.channel_configuration) {
            core_.channel_configuration.emplace();
        }
        return *core_.channel_configuration;
    }

    core::CoreState core_;
};

// A motion state at rest, with the springs a test sets by hand.
class MotionBuilder {
  public:
    // The effect's LIVE tag entry: activation (tint) and tag (size) positions, its last text.
    MotionBuilder& live_tag(std::string id, float activation, float tag,
                            std::string text = "LIVE") {
        motion::LiveTag entry;
        entry.text = std::move(text);
        entry.fade.position = activation;
        entry.pop.position = tag;
        motion_.live_tags[std::move(id)] = std::move(entry);
        return *this;
    }
    MotionBuilder& last_active(std::optional<std::string> id) {
        motion_.wobble_id = std::move(id);
        return *this;
    }
    MotionBuilder& stage_spring(float position) {
        motion_.now_playing_pop.position = position;
        return *this;
    }
    MotionBuilder& leaving(api::VoiceEffectDto record, float scale, bool from_extension) {
        motion::LeavingCard card;
        card.record = std::move(record);
        card.spring.position = scale;
        card.in_extension = from_extension;
        motion_.leaving_cards.push_back(std::move(card));
        return *this;
    }

    const motion::MotionState& get() const { return motion_; }

  private:
    motion::MotionState motion_;
};

// The card actions among the published messages, in order.
inline std::vector<core::EffectCardAction> card_actions(
    ui::testing::Simulator<EffectsMessage>& sim) {
    std::vector<core::EffectCardAction> out;
    for (EffectsMessage& message : sim.published()) {
        if (auto* action = std::get_if<core::msg::EffectCardAction>(&message)) {
            out.push_back(std::move(action->action));
        }
    }
    return out;
}

inline core::EffectCardAction activate(std::optional<std::string> id) {
    return core::card_action::Activate{.effect_id = std::move(id)};
}

// A window wide and tall enough for a page of cards.
inline ui::testing::SimulatorSettings page_window(float width = 1200, float height = 1400) {
    return {.window = {width, height}};
}

}  // namespace qm::screens::testing
