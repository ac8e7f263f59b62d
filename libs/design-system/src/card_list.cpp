#include <quillmarsh/design-system/card_list.hpp>

namespace qm::ds {

namespace {
// How far a moved card starts from its place.
constexpr float kMoveDistancePx = 240.0f;
}  // namespace

Motion card_motion(const CardSprings& springs) {
    Motion motion;
    motion.scale = springs.entering.value_or(1.0f);
    if (springs.moved) {
        const auto [position, into_extension] = *springs.moved;
        motion.offset.y = (1.0f - position) * (into_extension ? kMoveDistancePx : -kMoveDistancePx);
    }
    return motion;
}

}  // namespace qm::ds
