// One control per catalogue parameter: a range becomes a slider row over the parameter's display
// scale, a choice a labelled pick list. A parameter that only matters with some choice of another
// parameter is shown disabled while that choice is not made, with a hint naming it.
#include <memory>
#include <utility>

#include <quillmarsh/components/knob_slider.hpp>
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/design-system/slider_spec.hpp>
#include <quillmarsh/screens/effects/effect_settings.hpp>
#include <quillmarsh/screens/effects/pick_list.hpp>

#include "effects/parameter_slider.hpp"

namespace qm::screens {

namespace {

using Msg = EffectsMessage;

// Every message the controls here publish is built by this wrapper, so a slider drag, its release
// and a pick all reach the core as EditEffect and differ only in the edit they carry.
Msg edit(core::EffectEdit e) {
    return core::msg::EditEffect{.edit = std::move(e)};
}

// The option the draft holds: by its key when the settings store one that names an option,
// else by its number.
std::optional<std::size_t> current_choice(const domain::ParamSpec& spec,
                                          const domain::ChoiceParam& choice,
                                          const domain::EffectParams& values,
                                          const JsonValue& raw) {
    // Only an object is searched for the key. Raw settings of another shape, a missing entry, an
    // entry that is not text and a text naming no option all fall through to the number below.
    if (const JsonValue* stored = raw.is_object() ? raw.find(spec.key) : nullptr) {
        if (const std::string* key = stored->as_string()) {
            for (std::size_t i = 0; i < choice.choices.size(); ++i) {
                if (choice.choices[i].key == *key) {
                    return i;
                }
            }
        }
    }
    // The comparison is exact, with no nearest match: a stored 1 selects the option whose value is
    // 1, while 1.5 between options 1 and 2 selects neither and gives no choice.
    if (const std::optional<float> number = values.get(spec.key)) {
        for (std::size_t i = 0; i < choice.choices.size(); ++i) {
            if (choice.choices[i].value == *number) {
                return i;
            }
        }
    }
    return std::nullopt;
}

// Passed as a function and not as a finished colour, so the label's shade is worked out from the
// theme it is handed.
ds::Rgba8 disabled_label_color(ds::UiTheme theme) {
    return ds::control_colors(theme.dark, ds::Accent::Neutral, ds::ControlKind::Outline)
        .border_disabled;
}

// Builds the options once for both states, then sets the label, current value and callback by
// `enabled`. Without a matching option the enabled list simply has no current value.
ui::ElementOf<Msg> choice_control(const domain::ParamSpec& spec, const domain::ChoiceParam& choice,
                                  std::uint16_t index, const domain::EffectParams& values,
                                  const JsonValue& raw, bool enabled) {
    // An option stands for its (key, label) pair.
    using Option = std::pair<std::string_view, std::string_view>;
    PickListSpec<Option, Msg> list{.options = {}, .a11y_label = std::string(spec.label)};
    for (const domain::ParamChoice& c : choice.choices) {
        // The value holds views, so the text behind key and label must outlive the list; only the
        // row's label is copied. Options are pushed in the order of choice.choices, which lets an
        // index into one serve for the other.
        list.options.push_back({.value = {c.key, c.label}, .label = std::string(c.label)});
    }
    ui::ElementOf<ui::NoMessage> label = ds::text_element(
        std::string(spec.label),
        {.font = {.family = std::string(ds::kBodyFamily), .weight = ui::FontWeight::Medium},
         .size_px = 14,
         .line_height = 1.5f,
         .color = disabled_label_color});
    if (enabled) {
        label = ds::label_text({.text = std::string(spec.label),
                                .color_style = 0,
                                .color_value = 1,
                                .weight = 3,
                                .size_class = 9});
        // current_choice returns a position in choice.choices, and list.options has the same
        // length and order, so the lookup stays in range.
        if (const auto current = current_choice(spec, choice, values, raw)) {
            list.current = list.options[*current].value;
        }
        // The message takes its own copy of the key, since the option holds only a view. The index
        // is captured by value because the closure is used after this call has returned.
        list.on_pick = [index](const Option& option) {
            return edit(
                core::effect_edit::OptionValue{.key = std::string(option.first), .index = index});
        };
    } else {
        // The draft's choice is not looked up here: a disabled list shows the dash whatever is
        // stored, and has no on_pick.
        list.placeholder = "\u2014";
        list.enabled = false;
    }
    return ui::Column<Msg>{}
        .spacing(6)
        .push(std::move(label))
        .push(pick_list<Option, Msg>(std::move(list)));
}

ui::ElementOf<ui::NoMessage> only_with_hint(std::string text) {
    return ui::Row<ui::NoMessage>{}
        .spacing(6)
        .align(ui::Alignment::Center)
        .push(ui::Container<ui::NoMessage>(ds::icon_text({.size_px = 14, .icon = ds::Icon::Info}))
                  .style([](const ui::Style& s) {
                      return ds::ContainerStyle{
                          .text_color = ds::Palette::for_theme(s.theme.dark).text_muted};
                  }))
        .push(ds::label_text({.text = std::move(text),
                              .color_style = 0,
                              .color_value = 1,
                              .weight = 2,
                              .size_class = 11}));
}

}  // namespace

namespace effects {

ds::SliderSpec<EffectsMessage> parameter_slider_spec(const domain::ParamSpec& spec,
                                                     const domain::RangeParam& range,
                                                     std::uint16_t index,
                                                     const domain::EffectParams& values,
                                                     bool enabled) {
    // A draft without this parameter still needs a slider position, so the range's ui_min stands
    // in for it.
    const float stored = values.get(spec.key).value_or(range.ui_min);
    auto slider = ds::slider_spec<Msg>(std::string(spec.label), std::string(spec.label),
                                       spec.to_display(stored), range.ui_min, range.ui_max);
    slider.step = range.step;
    // Captures a copy of the spec, because the formatter lives on in the slider after the
    // reference parameter has gone.
    slider.format = [spec](float v) { return ds::parameter_value_text(spec, v); };
    if (enabled) {
        slider.on_change = std::make_shared<const std::function<Msg(float)>>([index](float v) {
            return edit(core::effect_edit::ParamValue{.value = v, .index = index});
        });
        // Save carries no value. The values have already travelled in the ParamValue edits, so a
        // drag through five positions sends five of those and then one Save on release.
        slider.on_release = edit(core::effect_edit::Save{});
    } else {
        // Neither on_change nor on_release is set in this branch, so a disabled slider has no
        // message to publish.
        slider.placeholder = true;
    }
    return slider;
}

}  // namespace effects

ui::ElementOf<EffectsMessage> effect_parameter_controls(const domain::EffectId& effect,
                                                        const domain::ParamSpec& spec,
                                                        std::uint16_t index,
                                                        const domain::EffectParams& values,
                                                        const JsonValue& raw) {
    // Depends on the other values in the draft, so it must be worked out again from the current
    // values each time the control is built.
    const bool enabled = spec.is_enabled(effect, values);
    // A spec without a range is taken to be a choice and choice() is dereferenced unchecked, so a
    // new kind of parameter needs its own branch here.
    ui::ElementOf<Msg> control =
        spec.range() != nullptr ? components::slider_row(effects::parameter_slider_spec(
                                      spec, *spec.range(), index, values, enabled))
                                : choice_control(spec, *spec.choice(), index, values, raw, enabled);
    if (enabled) {
        return control;
    }
    std::optional<std::string> hint = spec.only_with_text(effect);
    if (!hint) {
        return control;
    }
    return ui::Column<Msg>{}
        .spacing(6)
        .push(std::move(control))
        .push(only_with_hint(std::move(*hint)));
}

}  // namespace qm::screens
