#pragma once

// The slider of the interface: the runtime's horizontal slider, 30 px high, with its own handle
// hidden and a 30-px round knob painted over the rail by `KnobOverlay`, inside a focus ring
// whose arrow, Home and End keys move the value. Without a change handler it is drawn flat and
// takes no input. `slider_row` adds the header (name and value, or a tilted yellow value tag),
// an optional caption, and a placeholder form ("—" and a flat track) for disabled rows.
//
//     auto spec = ds::slider_spec<Msg>("Input Gain", "Input Gain", gain_db, -24.0f, 24.0f);
//     spec.on_change = gain_changed;
//     auto row = components::slider_row(std::move(spec));

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/design-system/slider_spec.hpp>
#include <quillmarsh/design-system/view_closures.hpp>
#include <quillmarsh/ui/widgets/wrapper.hpp>

namespace qm::components {

// Paints the knob over its content (the slider); everything else is the content's, so the knob
// takes no events of its own: dragging is the slider's.
class KnobOverlayBase : public ui::Wrapper {
  public:
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
              ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const override;

  protected:
    KnobOverlayBase(ui::Element content, float position, std::optional<ds::Rgba8> fill,
                    bool enabled)
        : ui::Wrapper(std::move(content)), position_(position), fill_(fill), enabled_(enabled) {}

  private:
    float position_;
    std::optional<ds::Rgba8> fill_;
    bool enabled_;
};

// `position` is the value on 0..1 (clamped; not a number counts as 0); `fill` replaces the
// white of an enabled knob; a disabled knob is flat, without shadow, in the surface colour.
template <typename M = ui::Message>
class KnobOverlay final : public KnobOverlayBase {
  public:
    using message_type = M;
    KnobOverlay(ui::ElementOf<M> content, float position, std::optional<ds::Rgba8> fill,
                bool enabled)
        : KnobOverlayBase(ui::Element(std::move(content)), position, fill, enabled) {}
};

struct KnobSliderSpec {
    float value = 0.0f;
    float step = 1.0f;
    // min <= max.
    float min = 0.0f;
    float max = 1.0f;
    ds::Accent accent = ds::Accent::Blue;
    // Replaces the knob's white fill.
    std::optional<ds::Rgba8> knob_color{};
    // The ink rail instead of the accent's.
    bool ink = false;
};

// Where the knob stands: (value − min) / (max − min), or 0 when max <= min.
float knob_position(float value, float min, float max);

ui::Element knob_slider_erased(std::string_view a11y_label, const KnobSliderSpec& spec,
                               std::function<ui::Message(float)> on_change,
                               std::optional<ui::Message> on_release, ds::KeyHandler keys);

template <typename M>
ui::ElementOf<M> knob_slider(std::string_view a11y_label, const KnobSliderSpec& spec,
                             ds::ValueHandler<M> on_change, std::optional<M> on_release) {
    std::function<ui::Message(float)> change;
    if (on_change) {
        change = [on_change](float v) { return ui::Message((*on_change)(v)); };
    }
    ds::KeyHandler keys =
        ds::slider_key_handler<M>(spec.value, spec.step, spec.min, spec.max, on_change, on_release);
    return ui::ElementOf<M>::trusting(knob_slider_erased(
        a11y_label, spec, std::move(change),
        on_release ? std::optional<ui::Message>(std::move(*on_release)) : std::nullopt,
        std::move(keys)));
}

// The parts of a slider row other than its slider.
struct SliderRowText {
    std::string label;
    std::string a11y_label;
    std::optional<std::string> caption;
    // The value's text ("—" in the placeholder form).
    std::string value_text;
    bool enabled = false;
    bool placeholder = false;
    bool tag_value = false;
};

// Without a slider: the placeholder form.
ui::Element slider_row_erased(const SliderRowText& text, std::optional<ui::Element> slider);

template <typename M>
ui::ElementOf<M> slider_row(ds::SliderSpec<M> spec) {
    const bool enabled = static_cast<bool>(spec.on_change);
    const bool placeholder = spec.placeholder && !enabled;
    SliderRowText text{.label = std::move(spec.label),
                       .a11y_label = std::move(spec.a11y_label),
                       .caption = std::move(spec.caption),
                       .value_text = placeholder   ? "\u2014"
                                     : spec.format ? spec.format(spec.value)
                                                   : ds::default_value_text(spec.value),
                       .enabled = enabled,
                       .placeholder = placeholder,
                       .tag_value = spec.ink};
    if (placeholder) {
        return ui::ElementOf<M>::trusting(slider_row_erased(text, std::nullopt));
    }
    ui::ElementOf<M> slider =
        knob_slider<M>(text.a11y_label,
                       {.value = spec.value,
                        .step = spec.step,
                        .min = spec.min,
                        .max = spec.max,
                        .accent = spec.accent,
                        .knob_color = spec.ink ? std::optional(ds::rgb(0xFFD23F)) : std::nullopt,
                        .ink = spec.ink},
                       std::move(spec.on_change), std::move(spec.on_release));
    return ui::ElementOf<M>::trusting(slider_row_erased(text, ui::Element(std::move(slider))));
}

}  // namespace qm::components
