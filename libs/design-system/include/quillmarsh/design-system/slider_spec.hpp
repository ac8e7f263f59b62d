#pragma once

// The description of a slider row (label, value text, change and release messages, range,
// step, accent), made with defaults by `slider_spec` and completed field by field by the views.
//
//     auto spec = ds::slider_spec<Msg>("Input Gain", "Input Gain", gain_db, -24.0f, 24.0f);
//     spec.on_change = gain_changed;
//     spec.format = [](float v) { return gain_text(v); };

#include <functional>
#include <optional>
#include <string>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/design-system/view_closures.hpp>

namespace qm::ds {

template <typename M>
struct SliderSpec {
    std::string label;
    // The effect parameter rows pass the label again.
    std::string a11y_label;
    // A line of explanation between the header and the slider (not in the placeholder form).
    std::optional<std::string> caption{};
    // Published when a drag ends.
    std::optional<M> on_release{};
    // The value's text beside the slider.
    std::function<std::string(float)> format{};
    // None: the slider is disabled.
    ValueHandler<M> on_change{};
    float min = 0.0f;
    float max = 1.0f;
    float value = 0.0f;
    float step = 1.0f;
    Accent accent = Accent::Blue;
    // With no change handler, an em dash in place of the value text.
    bool placeholder = false;
    // The ink rail and a yellow knob.
    bool ink = false;
};

// Step 1, the shortest decimal value text, no messages, Blue, both flags off.
template <typename M>
SliderSpec<M> slider_spec(std::string label, std::string a11y_label, float value, float min,
                          float max) {
    SliderSpec<M> spec;
    spec.label = std::move(label);
    spec.a11y_label = std::move(a11y_label);
    spec.format = default_value_text;
    spec.min = min;
    spec.max = max;
    spec.value = value;
    return spec;
}

}  // namespace qm::ds
