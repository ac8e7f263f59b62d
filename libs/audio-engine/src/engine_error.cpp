/*
 * Turns an engine error into text by visiting its variant with one overload per kind, so a new
 * kind needs an overload here before the visit compiles.
 */
#include <quillmarsh/audio-engine/engine_error.hpp>

namespace qm::engine {
namespace {

struct Describe {
    std::string operator()(const EngineError::QueueFull&) const {
        return "engine command queue full";
    }
    std::string operator()(const EngineError::Create& e) const { return e.error.message(); }
    std::string operator()(const EngineError::Stopped&) const { return "engine stopped"; }
    std::string operator()(const EngineError::NoEffectSpec& e) const {
        return "lane " + e.lane.to_string() + " has no effect spec";
    }
};

}  // namespace

std::string EngineError::message() const {
    return std::visit(Describe{}, kind);
}

}  // namespace qm::engine
