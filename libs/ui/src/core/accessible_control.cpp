/*
 * Names the accessible roles and puts slider values on their step grid.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/ui/core/accessible_control.hpp>

namespace qm::ui {

std::string_view to_string(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::Group:
            return "group";
        case AccessibleRole::Button:
            return "button";
        case AccessibleRole::Toggle:
            return "toggle";
        case AccessibleRole::Slider:
            return "slider";
        case AccessibleRole::TextField:
            return "text field";
        case AccessibleRole::ListItem:
            return "list item";
        case AccessibleRole::Dialog:
            return "dialog";
        case AccessibleRole::Text:
            return "text";
    }
    return "group";
}

// Steps count from `min`, not from 0. An empty range or a value that is not finite gives `min`.
float slider_grid_value(float value, float min, float max, float step) {
    if (!(max > min) || !std::isfinite(value)) {
        return min;
    }
    value = std::clamp(value, min, max);
    if (step > 0) {
        value = min + std::round((value - min) / step) * step;
    }
    // Rounding can pass the end: 10 in a range of 0 to 10 with step 4 rounds to 12, and comes back
    // to 10.
    return std::clamp(value, min, max);
}

}  // namespace qm::ui
