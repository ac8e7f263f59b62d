/*
 * Moves whichever alternative an EffectsMessage holds into a CoreMessage, so each alternative must
 * be convertible.
 */
#include <quillmarsh/screens/effects/effects_message.hpp>

namespace qm::screens {

core::CoreMessage to_core_message(EffectsMessage message) {
    return std::visit([](auto&& inner) { return core::CoreMessage(std::move(inner)); },
                      std::move(message));
}

}  // namespace qm::screens
