/*
 * Builds a slider row from two halves that are made separately. One half wraps a toolkit slider in
 * a painted knob, then in an event filter or an inert wrapper, then in a focus ring; the other
 * stacks a header, an optional caption and that finished slider in a column. The slider half is
 * enabled when it is given a change callback, while the header reads its own enabled flag from the
 * row text, so a caller has to keep the two in agreement. A row without a slider gets a flat,
 * empty track of the same height.
 */
#include <cmath>
#include <vector>

#include <quillmarsh/components/knob_slider.hpp>
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/control_styles.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/design-system/tag.hpp>
#include <quillmarsh/design-system/widgets/event_filter.hpp>
#include <quillmarsh/design-system/widgets/focus_ring.hpp>
#include <quillmarsh/design-system/widgets/wrappers.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/slider.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

#include "rings.hpp"

namespace qm::components {

namespace {

// Knob diameter, and also the height given to the slider and to the box around the flat track, so
// a row keeps its height when one replaces the other.
constexpr float kKnobPx = 30.0f;
constexpr std::uint8_t kLabelTone = 0;
constexpr std::uint8_t kToneText = 0;
constexpr std::uint8_t kToneMuted = 1;
constexpr std::uint8_t kWeightNormal = 2;
constexpr std::uint8_t kWeightMedium = 3;
constexpr std::uint8_t kWeightExtraBold = 6;
constexpr std::uint8_t kBody14 = 9;
constexpr std::uint8_t kBody10 = 11;

// The muted text of a disabled row, and the border of its flat track.
ds::Rgba8 disabled_text(ds::UiTheme theme) {
    return ds::control_colors(theme.dark, ds::Accent::Neutral, ds::ControlKind::Plain)
        .text_disabled;
}
// Also colours the text of a placeholder header, so that label and dash match the track's border.
ds::Rgba8 disabled_border(ds::UiTheme theme) {
    return ds::control_colors(theme.dark, ds::Accent::Neutral, ds::ControlKind::Outline)
        .border_disabled;
}
// Handed to the text builder as a function, not as a finished colour, so the theme can be supplied
// later.
ds::Rgba8 value_color(ds::UiTheme theme) {
    return theme.dark ? ds::rgb(0xFFF6E5) : ds::rgb(0x2D5BFF);
}
// The argument is ignored: fill and text colour are the same whatever is passed.
ds::TagPaint yellow_tag(bool) {
    return {.fill = ds::rgb(0xFFD23F), .text = ds::kInk};
}

// Takes the free width between label and value, which pushes the value to the right end of the
// full-width row.
ui::ElementOf<ui::NoMessage> fill_space() {
    return ui::Space(ui::Length::fill(), ui::Length::shrink());
}

// Picks one of three looks, and the order of the tests matters: a placeholder wins over a tagged
// value, so its value text is not shown. The enabled flag is consulted only in the last, plain
// look.
ui::Element header(const SliderRowText& text) {
    auto row = ui::Row<ui::NoMessage>{}.align(ui::Alignment::Center).width(ui::Length::fill());
    if (text.placeholder) {
        return std::move(row)
            .push(ds::small_text(text.label, ui::FontWeight::Medium, disabled_border))
            .push(fill_space())
            .push(ds::small_text("\u2014", ui::FontWeight::Semibold, disabled_border));
    }
    if (text.tag_value) {
        return std::move(row)
            .push(ds::label_text({.text = text.label,
                                  .color_style = kLabelTone,
                                  .color_value = kToneText,
                                  .weight = kWeightExtraBold,
                                  .style = ds::TextStyle::ControlTitle}))
            .push(fill_space())
            .push(ds::tag(ds::Tag{.label = text.value_text,
                                  .a11y_label = text.value_text + " value",
                                  .degrees = 3.0f,
                                  .paint = yellow_tag,
                                  .text = ds::TextStyle::Meta,
                                  .padding = {8, 1},
                                  .radius = 8.0f,
                                  .outline = 2.5f}));
    }
    auto label = text.enabled ? ds::label_text({.text = text.label,
                                                .color_style = kLabelTone,
                                                .color_value = kToneText,
                                                .weight = kWeightMedium,
                                                .size_class = kBody14})
                              : ds::small_text(text.label, ui::FontWeight::Medium, disabled_text);
    return std::move(row)
        .push(std::move(label))
        .push(fill_space())
        .push(ds::small_text(text.value_text, ui::FontWeight::Semibold,
                             text.enabled ? value_color : disabled_text));
}

// The bar is 12 px high with a 6 px radius, which makes its ends half circles. It sits centred in
// a box as high as the knob, so it lines up with where a real slider's rail would run.
ui::Element flat_track(const std::string& a11y_label) {
    auto bar = ui::Container(ui::Space(ui::Length::fill(), ui::Length::fill()))
                   .width(ui::Length::fill())
                   .height(ui::Length::fixed(12))
                   .style([](const ui::Style& s) {
                       // The theme is read when the style is asked for, not when the row is built,
                       // so nothing needs capturing.
                       const ds::UiTheme theme{.dark = s.theme.dark};
                       return ui::ContainerStyle{
                           .background = ds::Palette::for_theme(theme.dark).surface_hover,
                           .border = ui::Border{disabled_border(theme), 2.5f},
                           .radius = ui::Radius::all(6)};
                   });
    auto track = ui::Container(std::move(bar))
                     .width(ui::Length::fill())
                     .height(ui::Length::fixed(kKnobPx))
                     .align_y(ui::Alignment::Center);
    // No key handler: the ring keeps the row's id but never takes focus.
    return ds::FocusRing<ui::Message>(ds::a11y_id(a11y_label), std::move(track), {}, 12.0f);
}

}  // namespace

// Turns a value into a fraction of its range: 25 in 0 to 100 gives 0.25. An empty or reversed
// range gives 0 instead of a division by zero. The result is not clamped, so 15 in 0 to 10 gives
// 1.5; KnobOverlayBase::draw limits it.
float knob_position(float value, float min, float max) {
    return max > min ? (value - min) / (max - min) : 0.0f;
}

void KnobOverlayBase::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
                           ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const {
    // The slider is painted first so that the knob lands on top of its rail.
    content().widget().draw(tree, renderer, style, layout, cursor, viewport);
    const ui::Rect b = layout.bounds();
    // The finite test has to come before the clamp, because std::clamp hands NaN back unchanged.
    // An infinite position also ends up at 0, not at the far end.
    const float t = std::isfinite(position_) ? std::clamp(position_, 0.0f, 1.0f) : 0.0f;
    // The knob travels over the width less its own diameter, so it stays inside the bounds at both
    // ends. In a 230 px wide box a position of 0.5 moves it 100 px, and it covers 100 to 130. A
    // box narrower than the knob leaves no travel.
    const float kx = b.x + std::max(b.width - kKnobPx, 0.0f) * t;
    const float ky = b.y + b.height / 2 - kKnobPx / 2;
    const ds::Palette& palette = ds::Palette::for_theme(style.theme.dark);
    const ui::Radius round = ui::Radius::all(kKnobPx / 2);
    // The shadow is a same-sized disc 2 px to the right and down, drawn before the face so that
    // only its edge shows. A disabled knob has none and looks flat.
    if (enabled_) {
        renderer.fill_quad(ui::Quad{{kx + 2, ky + 2, kKnobPx, kKnobPx}, round, {}, {}},
                           palette.ink);
    }
    // The custom colour counts only while enabled, with white as the default.
    const ds::Rgba8 fill = enabled_ ? fill_.value_or(ds::rgb(0xFFFFFF)) : palette.surface;
    const ds::Rgba8 edge =
        enabled_ ? ds::kInk : disabled_text(ds::UiTheme{.dark = style.theme.dark});
    // Edges are rounded to whole pixels for the face, while the shadow keeps its fractional place.
    renderer.fill_quad(ui::Quad{snapped({kx, ky, kKnobPx, kKnobPx}), round, {edge, 3.0f}, {}},
                       fill);
}

// Wraps from the inside out: slider, knob, event filter or inert wrapper, focus ring. An empty
// on_change is what makes the slider disabled.
ui::Element knob_slider_erased(std::string_view a11y_label, const KnobSliderSpec& spec,
                               std::function<ui::Message(float)> on_change,
                               std::optional<ui::Message> on_release, ds::KeyHandler keys) {
    const float position = knob_position(spec.value, spec.min, spec.max);
    // The slider gets a value inside its range. The range test also protects std::clamp, whose
    // behaviour is undefined when the lower bound exceeds the upper one.
    const float shown = spec.max > spec.min ? std::clamp(spec.value, spec.min, spec.max) : spec.min;
    // Must be read before on_change is moved into the slider below, since a moved-from function
    // can no longer tell.
    const bool enabled = static_cast<bool>(on_change);
    auto slider = ui::Slider<ui::Message>(spec.min, spec.max, shown, std::move(on_change))
                      .step(spec.step)
                      .height(kKnobPx)
                      .style([enabled, ink = spec.ink, accent = spec.accent](
                                 const ui::Style& s, ui::SliderStatus status) {
                          const ds::UiTheme theme{.dark = s.theme.dark};
                          return enabled ? ds::knob_rail_style(theme, ink, accent, status)
                                         : ds::disabled_knob_rail_style(theme);
                      });
    if (on_release) {
        // Set in place: assigning the chain's result back would move the slider into itself.
        static_cast<void>(std::move(slider).on_release(std::move(*on_release)));
    }
    ui::Element inner = enabled
                            ? ui::Element(ds::EventFilter<ui::Message>(
                                  KnobOverlay<ui::Message>(ui::Element(std::move(slider)), position,
                                                           spec.knob_color, true),
                                  ds::slider_events, {.keep_focus = true, .show_overlay = true}))
                            : ui::Element(ds::Inert(ui::Element(KnobOverlay<ui::Message>(
                                  ui::Element(std::move(slider)), position, std::nullopt, false))));
    // The key handler is passed on in both states, so the caller decides whether a disabled slider
    // gets one. The id comes from the label, as in flat_track.
    return ds::FocusRing<ui::Message>(ds::a11y_id(a11y_label), std::move(inner), std::move(keys),
                                      12.0f);
}

// Stacks header, caption and slider with 4 px between them. Without a slider the flat track takes
// its place and the caption is left out, even if one is set.
ui::Element slider_row_erased(const SliderRowText& text, std::optional<ui::Element> slider) {
    std::vector<ui::Element> parts;
    parts.push_back(header(text));
    if (!slider) {
        parts.push_back(flat_track(text.a11y_label));
    } else {
        if (text.caption) {
            parts.emplace_back(ds::label_text({.text = *text.caption,
                                               .color_style = kLabelTone,
                                               .color_value = kToneMuted,
                                               .weight = kWeightNormal,
                                               .size_class = kBody10}));
        }
        parts.push_back(std::move(*slider));
    }
    return ui::Column<ui::Message>(std::move(parts)).spacing(4).width(ui::Length::fill());
}

}  // namespace qm::components
