/*
 * Builds the window's text elements in two steps: label_of sets text, weight and colour, then
 * styled_text adds a type-scale style or sized_text a size step before the label goes to the
 * design system.
 */
#include "main_window/view_parts.hpp"

#include <utility>

namespace qm::screens::detail {

namespace {

ds::Label label_of(std::string text, std::uint8_t weight, Role role) {
    ds::Label label{.text = std::move(text), .weight = weight};
    if (role == Role::Inherited) {
        // Inherited has no palette colour, so its number is not written to color_value.
        label.color_style = 3;
    } else {
        label.color_style = 0;
        label.color_value = static_cast<std::uint8_t>(role);
    }
    return label;
}

}  // namespace

Quiet styled_text(std::string text, ds::TextStyle style, std::uint8_t weight, Role role) {
    ds::Label label = label_of(std::move(text), weight, role);
    label.style = style;
    return ds::label_text(std::move(label));
}

Quiet sized_text(std::string text, Step step, std::uint8_t weight, Role role) {
    ds::Label label = label_of(std::move(text), weight, role);
    label.size_class = static_cast<std::uint8_t>(step);
    return ds::label_text(std::move(label));
}

}  // namespace qm::screens::detail
