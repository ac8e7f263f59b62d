#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <quillmarsh/domain/engine_reports.hpp>

namespace qm::core {

// Where an engine lane stands: a build was asked for, it is built, or it failed (the build, or
// the running lane produced invalid audio).
enum class LaneState : std::uint8_t { Requested = 0, Ready = 1, Failed = 2 };

namespace lane_note {

// The effect's type is none of the catalogue's.
struct UnknownType {
    std::string type;
    friend bool operator==(const UnknownType&, const UnknownType&) = default;
};

// The remark the engine port made with the build.
struct BuildNote {
    std::string text;
    friend bool operator==(const BuildNote&, const BuildNote&) = default;
};

}  // namespace lane_note

using LaneNote = std::variant<std::monostate, lane_note::UnknownType, lane_note::BuildNote>;

// The core's record of one engine lane, keyed by the library effect's id.
struct LaneEntry {
    LaneNote note;
    std::optional<std::string> error;
    std::optional<domain::LaneWorkerStatus> worker;
    std::uint32_t latency_samples = 0;
    LaneState state = LaneState::Requested;
    friend bool operator==(const LaneEntry&, const LaneEntry&) = default;
};

}  // namespace qm::core
