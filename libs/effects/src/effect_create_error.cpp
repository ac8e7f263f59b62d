/*
 * Turns an effect creation error into text by visiting its variant with one overload per
 * alternative, so an alternative without an overload does not compile.
 */
#include <quillmarsh/effects/effect_create_error.hpp>

namespace qm::effects {
namespace {

struct Describe {
    std::string operator()(const EffectCreateError::Prepare& e) const {
        return "prepare failed: " + e.error.message();
    }
    std::string operator()(const EffectCreateError::TooManyAsyncLanes& e) const {
        return "at most " + std::to_string(e.count) + " async lanes may exist at once";
    }
};

}  // namespace

std::string EffectCreateError::message() const {
    return std::visit(Describe{}, kind);
}

}  // namespace qm::effects
