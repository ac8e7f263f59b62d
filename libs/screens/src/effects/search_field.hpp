#pragma once

// The library's search field: the text input of the screens with the search glyph, publishing
// the whole text on every edit.

#include <cstddef>
#include <string>

#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/screens/effects/effects_message.hpp>

namespace qm::screens::effects {

ui::ElementOf<EffectsMessage> search_field(std::size_t library_count, const std::string& text);

}  // namespace qm::screens::effects
