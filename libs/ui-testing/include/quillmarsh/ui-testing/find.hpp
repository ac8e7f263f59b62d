#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/ui/core/operation.hpp>
#include <quillmarsh/ui/core/user_interface.hpp>

namespace qm::ui::testing {

// What to look for in a built view: a widget by its id ("a11y:Save"), or a text widget by
// its whole text.
struct Target {
    enum class By : std::uint8_t { Id, Text };
    By by = By::Id;
    std::string value;
};
inline Target by_id(WidgetId id) {
    return {Target::By::Id, std::move(id)};
}
inline Target by_text(std::string text) {
    return {Target::By::Text, std::move(text)};
}

// A widget found: what reported it and where it is on screen, moved by the offsets of the
// scrollables around it (so its centre is where a click lands on it).
struct Found {
    enum class Kind : std::uint8_t { Container, Focusable, TextInput, Scrollable, Text };
    Kind kind = Kind::Container;
    Rect bounds;
    std::optional<WidgetId> id;
    std::string text;
};

// Every widget of the view (base and overlays) that matches, in tree order.
std::vector<Found> find_all(UserInterface& ui, Renderer& renderer, const Target& target);

}  // namespace qm::ui::testing
