#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <quillmarsh/ui/core/shell.hpp>

namespace qm::ui {

class Focusable;

// What a part of the view is to assistive technology (a screen reader).
enum class AccessibleRole : std::uint8_t {
    Group,
    Button,
    Toggle,
    Slider,
    TextField,
    ListItem,
    Dialog,
    Text,
};

std::string_view to_string(AccessibleRole role);

// What an operable widget tells operations about itself beside its id and place: its role,
// whether it takes input, its value, and what operating it publishes. The pointers point into
// the widget and its state node, which live as long as the built view.
//
//     operation.control(ControlReport{.role = AccessibleRole::Button,
//                                     .enabled = on_press_.has_value(),
//                                     .press = on_press_ ? &*on_press_ : nullptr},
//                       id, layout.bounds());
struct ControlReport {
    AccessibleRole role = AccessibleRole::Group;
    bool enabled = true;
    // A toggle's state.
    bool checked = false;
    // A slider's value on its range, and the distance one step of the keyboard moves it.
    float value = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
    float step = 0.0f;
    // A text field's text (the accessible tree leaves a secure field's out).
    std::string_view text{};
    bool secure = false;
    // The focus the control takes itself, if any.
    Focusable* focus = nullptr;
    // A button's message.
    const Message* press = nullptr;
    // A toggle's message for a new state.
    const std::function<Message(bool)>* toggle = nullptr;
    // A slider's message for a new value, and the one that ends a change.
    const std::function<Message(float)>* change = nullptr;
    const Message* release = nullptr;
    // A text field's message for a new text.
    const std::function<Message(std::string)>* edit = nullptr;
};

// `value` moved onto a slider's grid: steps of `step` from `min`, within [min, max] (the
// minimum for an empty range, and for a value that is not a number).
float slider_grid_value(float value, float min, float max, float step);

}  // namespace qm::ui
