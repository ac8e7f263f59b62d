#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <quillmarsh/audio-engine/engine_error.hpp>
#include <quillmarsh/audio-engine/engine_types.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::engine {

// What a lane is asked to be.
struct LaneSpec {
    // The voice effect id; an id no factory knows gives a lane that passes the dry signal.
    std::string effect;
    JsonValue settings;  // the effect's parameter object
    bool operator==(const LaneSpec&) const = default;
};

// One request to the lane builder.
struct BuildRequest {
    LaneSpec spec;
    std::uint64_t generation = 0;
    LaneId lane;
};

// The lane builder's answer to a request that was still wanted when it was built. A request
// overtaken by a newer one, a removal or a format change gets no answer.
struct BuildResult {
    // The chain was queued for installation.
    struct Built {
        LaneId lane;
        std::uint32_t latency = 0;  // of the whole chain, pinned at 4294967295
        // The requested effect id when no factory knew it (the lane passes the dry signal).
        std::optional<std::string> unknown_kind;
    };
    struct Failed {
        LaneId lane;
        EngineError error;
    };

    std::variant<Built, Failed> kind;

    LaneId lane() const noexcept {
        return std::visit([](const auto& result) { return result.lane; }, kind);
    }
};

}  // namespace qm::engine
