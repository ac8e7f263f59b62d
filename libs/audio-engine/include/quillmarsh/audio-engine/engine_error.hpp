#pragma once

#include <string>
#include <variant>

#include <quillmarsh/audio-engine/engine_types.hpp>
#include <quillmarsh/effects/effect_create_error.hpp>

namespace qm::engine {

// Why an engine handle operation or a lane build failed.
struct EngineError {
    // The command ring had no room; the command was destroyed.
    struct QueueFull {};
    // The lane's effect could not be created (reported only in a failed build result).
    struct Create {
        effects::EffectCreateError error;
    };
    // The lane builder is not running; the request was destroyed.
    struct Stopped {};
    // The lane was never set, or was removed.
    struct NoEffectSpec {
        LaneId lane;
    };

    std::variant<QueueFull, Create, Stopped, NoEffectSpec> kind;

    template <class T>
    bool is() const noexcept {
        return std::holds_alternative<T>(kind);
    }

    // "engine command queue full", the creation error's own text, "engine stopped",
    // "lane LaneId(7) has no effect spec".
    std::string message() const;
};

}  // namespace qm::engine
