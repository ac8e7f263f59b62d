#pragma once

#include <cstdint>

#include <quillmarsh/audio-engine/engine_types.hpp>

namespace qm::engine {

enum class EngineEventKind : std::uint32_t {
    ActiveLaneCleared = 0,  // first: position, second: token
    ActiveLaneStarted = 1,  // word: lane, first: where the crossfade starts, second: token
    ActiveLaneMissing = 2,  // first: token, second: lane
    SoundFinished = 3,      // word: sound id
    Xrun = 4,               // word: stream code
    DeviceNotice = 5,       // word: notice code of the audio host
    LaneFailed = 6,         // word: lane
    ScheduleFull = 7,       // first: token of the refused action, 0 for a sound
    LaneStatusChanged = 8,  // word: lane; the application re-reads the lane's status
};

// One event ring entry. Fields a kind does not use are 0 and carry no meaning.
struct EngineEvent {
    EngineEventKind kind = EngineEventKind::ActiveLaneCleared;
    std::uint32_t word = 0;
    std::uint64_t first = 0;
    std::uint64_t second = 0;

    bool operator==(const EngineEvent&) const = default;

    static constexpr EngineEvent active_lane_cleared(std::uint64_t position,
                                                     std::uint64_t token) noexcept {
        return {EngineEventKind::ActiveLaneCleared, 0, position, token};
    }
    static constexpr EngineEvent active_lane_started(LaneId lane, std::uint64_t fade_start,
                                                     std::uint64_t token) noexcept {
        return {EngineEventKind::ActiveLaneStarted, lane.value, fade_start, token};
    }
    static constexpr EngineEvent active_lane_missing(std::uint64_t token, LaneId lane) noexcept {
        return {EngineEventKind::ActiveLaneMissing, 0, token, lane.value};
    }
    static constexpr EngineEvent sound_finished(std::uint32_t sound) noexcept {
        return {EngineEventKind::SoundFinished, sound};
    }
    static constexpr EngineEvent xrun(std::uint8_t stream) noexcept {
        return {EngineEventKind::Xrun, stream};
    }
    static constexpr EngineEvent device_notice(std::uint8_t code) noexcept {
        return {EngineEventKind::DeviceNotice, code};
    }
    static constexpr EngineEvent lane_failed(LaneId lane) noexcept {
        return {EngineEventKind::LaneFailed, lane.value};
    }
    static constexpr EngineEvent schedule_full(std::uint64_t token) noexcept {
        return {EngineEventKind::ScheduleFull, 0, token};
    }
    static constexpr EngineEvent lane_status_changed(LaneId lane) noexcept {
        return {EngineEventKind::LaneStatusChanged, lane.value};
    }
};

}  // namespace qm::engine
