#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include <quillmarsh/audio-core/effect_chain.hpp>
#include <quillmarsh/audio-engine/engine_types.hpp>

namespace qm::engine {

// When a command's action takes effect.
struct When {
    // Empty: at once, inside the render call that takes the command. Otherwise when the engine
    // clock reaches this position; a position not later than the clock counts as now.
    std::optional<std::uint64_t> position;

    static constexpr When now() noexcept { return {}; }
    static constexpr When at(std::uint64_t position) noexcept { return When{position}; }
};

// The part of a command that may wait in the schedule for its position. The kind numbers 0 and
// 1 double as the presence flag of the lane of a lane activation.
struct TimedAction {
    enum class Kind : std::uint32_t {
        ClearActiveLane = 0,     // SetActiveLane without a lane: token
        SetActiveLane = 1,       // lane, token
        ClearActiveIfToken = 2,  // token
        PlaySound = 3,           // sound, volume
    };

    Kind kind = Kind::ClearActiveLane;
    LaneId lane;
    std::uint64_t token = 0;
    std::uint32_t sound = 0;
    float volume = 0.0f;

    static constexpr TimedAction set_active_lane(std::optional<LaneId> lane,
                                                 std::uint64_t token) noexcept {
        return lane ? TimedAction{Kind::SetActiveLane, *lane, token}
                    : TimedAction{Kind::ClearActiveLane, {}, token};
    }
    static constexpr TimedAction clear_active_if_token(std::uint64_t token) noexcept {
        return {Kind::ClearActiveIfToken, {}, token};
    }
    static constexpr TimedAction play_sound(std::uint32_t sound, float volume) noexcept {
        return {Kind::PlaySound, {}, 0, sound, volume};
    }

    // The token reported when a full schedule refuses the action (0 for a sound).
    constexpr std::uint64_t refused_token() const noexcept {
        return kind == Kind::PlaySound ? 0 : token;
    }
};

// The two outputs whose gains can be set.
enum class Output : std::uint8_t { Main = 0, Preview = 1 };

// The commands of the command ring. A command that carries a chain or samples owns them; once
// the engine takes the command, whatever it does not keep leaves the audio thread through the
// collector.
struct InstallLane {
    std::unique_ptr<audio::EffectChain> chain;
    LaneId lane;
};
struct RemoveLane {
    LaneId lane;
};
struct SetParam {
    LaneId lane;
    float value = 0.0f;
    std::uint16_t index = 0;    // parameter index in the effect's list
    std::uint8_t position = 0;  // member of the chain
};
struct SetActiveLane {
    When when;
    std::optional<LaneId> lane;
    std::uint64_t token = 0;
};
struct ClearActiveIfToken {
    When when;
    std::uint64_t token = 0;
};
struct SetPreviewLane {
    std::optional<LaneId> lane;
};
struct PlaySound {
    When when;
    std::uint32_t sound = 0;
    float volume = 1.0f;  // linear
};
struct LoadSound {
    SoundSamples samples;
    std::uint32_t id = 0;
};
struct UnloadSound {
    std::uint32_t id = 0;
};
struct SetMuted {
    bool muted = false;
};
struct SetOutputGain {
    float gain = 1.0f;  // linear
    Output output = Output::Main;
};
// Ignored when not finite or when the gain could overflow the mix (above about +740 dB).
struct SetInputGainDb {
    float db = 0.0f;
};
struct SetMainChain {
    std::unique_ptr<audio::EffectChain> chain;
};
struct ClearMainChain {};
struct Nop {};

// One command ring entry; the alternative's index is the command's kind number.
using EngineCommand =
    std::variant<InstallLane, RemoveLane, SetParam, SetActiveLane, ClearActiveIfToken,
                 SetPreviewLane, PlaySound, LoadSound, UnloadSound, SetMuted, SetOutputGain,
                 SetInputGainDb, SetMainChain, ClearMainChain, Nop>;

}  // namespace qm::engine
