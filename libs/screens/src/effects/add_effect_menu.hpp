#pragma once

// The library's "Add FX" menu: the offered effect types as a pick list that creates one.

#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/screens/effects/effects_message.hpp>

namespace qm::screens::effects {

// Disabled (it shows and publishes nothing) unless `enabled`.
ui::ElementOf<EffectsMessage> add_effect_menu(bool enabled);

}  // namespace qm::screens::effects
