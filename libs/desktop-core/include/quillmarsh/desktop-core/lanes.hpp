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

namespace lane_problem {

// The engine plays the dry microphone for a type it does not know.
struct UnknownType {
    std::string type;
    friend bool operator==(const UnknownType&, const UnknownType&) = default;
};

// The engine's failure text.
struct Failure {
    std::string text;
    friend bool operator==(const Failure&, const Failure&) = default;
};

}  // namespace lane_problem

// Why a lane cannot play its effect, as the screens show it; none when it can.
using LaneProblem = std::variant<std::monostate, lane_problem::UnknownType, lane_problem::Failure>;

// A failure first, then an unknown type; a lane that is still being built has no problem.
inline LaneProblem problem_of(const LaneEntry& entry) {
    if (entry.state == LaneState::Failed) {
        return lane_problem::Failure{.text = entry.error.value_or(std::string())};
    }
    if (const auto* unknown = std::get_if<lane_note::UnknownType>(&entry.note)) {
        return lane_problem::UnknownType{.type = unknown->type};
    }
    return std::monostate{};
}

}  // namespace qm::core
