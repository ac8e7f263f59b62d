// The censor's threshold against the live microphone: the slider row, then the bar of the level
// (pink up to the threshold, hot pink with an ink cap above it) with the threshold's marker and
// the "BEEP!" sticker standing on it, the level in decibels and the line saying whether the
// voice is loud enough to trigger the beep. Widths are shares in thousandths of the bar.
#include <algorithm>
#include <cmath>
#include <memory>

#include <quillmarsh/components/knob_slider.hpp>
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/design-system/slider_spec.hpp>
#include <quillmarsh/design-system/tag.hpp>
#include <quillmarsh/design-system/widgets/motion_wrap.hpp>
#include <quillmarsh/screens/effects/effect_settings.hpp>
#include <quillmarsh/ui/widgets/layer.hpp>

#include "effects/parameter_slider.hpp"
#include "effects/view_parts.hpp"

namespace qm::screens {

namespace {

using Msg = EffectsMessage;
using Quiet = ui::ElementOf<ui::NoMessage>;

// The whole bar. Layout portions are integers, so fractions are turned into thousandths first, and
// portion(n) and rest(n) together always make up this number.
constexpr std::uint16_t kWhole = 1000;
constexpr ds::Rgba8 kLowFill = ds::rgb(0xFFB3D6);
constexpr ds::Rgba8 kLime = ds::rgb(0xB6F23A);
constexpr ds::Rgba8 kPaleYellow = ds::rgb(0xFFF5D5);

// Used only in the tall layout, where it replaces the caption that parameter_slider_spec set.
constexpr std::string_view kTallCaption = "Your voice is always muted. Sounds above this line beep";

// Turns a fraction into thousandths, rounded to the nearest: 0.4567 gives 457. Values outside 0 to
// 1 are limited to the ends, but NaN and both infinities give 0. They are caught before the clamp
// because std::clamp does not remove a NaN and std::lround has no defined result for one.
std::uint16_t per_mille(float fraction) {
    const float clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
    return static_cast<std::uint16_t>(std::lround(clamped * kWhole));
}

// n thousandths of the row, and what is left of it.
ui::Length portion(std::uint16_t n) {
    // A share of 0 becomes a fixed width of 0, which leaves the whole row to the element paired
    // with it.
    return n > 0 ? ui::Length::fill_portion(n) : ui::Length::fixed(0);
}
ui::Length rest(std::uint16_t n) {
    // The comparison keeps the difference above 0 before it is narrowed to an unsigned type. At n
    // = 1000 nothing is left and the width is a fixed 0.
    return n < kWhole ? ui::Length::fill_portion(static_cast<std::uint16_t>(kWhole - n))
                      : ui::Length::fixed(0);
}

// The inner space has no size of its own; the width and height given to the container decide how
// large the block of colour is.
Quiet solid(ui::Length width, ui::Length height, ds::Rgba8 color, ui::Radius radius = {}) {
    return ui::Container<ui::NoMessage>(ui::Space(ui::Length::fill(), ui::Length::fill()))
        .width(width)
        .height(height)
        .style([color, radius](const ui::Style&) {
            return ds::ContainerStyle{.background = color, .radius = radius};
        });
}

// Splits the bar twice. The outer row gives the fill its share of the track, and the inner row
// divides that fill at the threshold. With level 700 and threshold 400 the fill takes 700 of 1000,
// and inside it the light part and the pink part share the width 400 to 300, less the 3 px cap.
// With level 300 the light part is the only child and covers the whole fill.
Quiet level_bar(std::uint16_t level, std::uint16_t threshold, float track_px) {
    const std::uint16_t low = std::min(level, threshold);
    // The 6 is the track's padding of 3 at the top and the bottom, so this is half the height
    // inside it: 10 for a track of 26, 7 for one of 20. If the padding changes, this has to
    // follow, or the fill's left end no longer fits the track's round end.
    const float round = (track_px - 6.0f) / 2.0f;
    ui::Row<ui::NoMessage> fill =
        ui::Row<ui::NoMessage>{}.width(ui::Length::fill()).height(ui::Length::fill());
    fill.push(solid(portion(low), ui::Length::fill(), kLowFill,
                    {.top_left = round, .bottom_left = round}));
    // Strictly above: a level equal to the threshold draws neither the second colour nor the cap.
    // The test also keeps the subtraction from going below 0 before the cast to an unsigned type.
    if (level > threshold) {
        fill.push(solid(portion(static_cast<std::uint16_t>(level - threshold)), ui::Length::fill(),
                        effects::kPink))
            .push(solid(ui::Length::fixed(3), ui::Length::fill(), ds::kInk));
    }
    ui::Row<ui::NoMessage> row = ui::Row<ui::NoMessage>{}
                                     .width(ui::Length::fill())
                                     .height(ui::Length::fill())
                                     .push(ui::Container<ui::NoMessage>(std::move(fill))
                                               .id(ds::a11y_id("Input level fill"))
                                               .width(portion(level))
                                               .height(ui::Length::fill()))
                                     .push(effects::space(rest(level), ui::Length::fill()));
    Quiet track =
        ui::Container<ui::NoMessage>(std::move(row))
            .id(ds::a11y_id("Input level"))
            .width(ui::Length::fill())
            .height(ui::Length::fixed(track_px))
            .padding(ui::Padding::all(3))
            .style([](const ui::Style& s) {
                const ds::Palette& p = ds::Palette::for_theme(s.theme.dark);
                return ds::ContainerStyle{
                    .background = p.surface, .border = {p.ink, 3}, .radius = ui::Radius::all(999)};
            });
    // The marker is 14 px taller than the track, so 7 px above the track centres it on the marker:
    // 7 + 26 + 7 = 40 in the tall layout.
    return ui::Container<ui::NoMessage>(std::move(track))
        .width(ui::Length::fill())
        .padding({.top = 7});
}

// The argument is ignored, so the tag has the same two colours whatever is passed.
ds::TagPaint beep_paint(bool) {
    return {.fill = ds::kInk, .text = effects::kSunYellow};
}

// An element standing at the threshold's place along the bar.
Quiet at_threshold(std::uint16_t threshold, Quiet element) {
    // The two spaces share only the width the element leaves free. In a row of 300 px a marker of
    // 4 px at threshold 500 starts at 148, which puts its centre at 150. At 1000 it starts at 296
    // and so stays inside the row instead of being pushed past its end.
    return ui::Row<ui::NoMessage>{}
        .width(ui::Length::fill())
        .push(effects::space(portion(threshold), ui::Length::shrink()))
        .push(std::move(element))
        .push(effects::space(rest(threshold), ui::Length::shrink()));
}

// Level and threshold go through the same per_mille conversion, so the fill and the marker are
// measured on one scale.
Quiet meter_bar(const core::CensorMeter& meter, bool tall) {
    const std::uint16_t level = per_mille(meter.level);
    const std::uint16_t threshold = per_mille(meter.threshold);
    const float track_px = tall ? 26.0f : 20.0f;
    Quiet marker =
        ui::Container<ui::NoMessage>(ui::Space(ui::Length::fill(), ui::Length::fill()))
            .id(ds::a11y_id("Threshold marker"))
            .width(ui::Length::fixed(4))
            .height(ui::Length::fixed(track_px + 14))
            .style([](const ui::Style& s) {
                return ds::ContainerStyle{.background = ds::Palette::for_theme(s.theme.dark).ink,
                                          .radius = ui::Radius::all(2)};
            });
    // The sticker is placed by at_threshold like the marker. The offset then shifts it 6 to the
    // right and 11 up from that place, so it stands over the bar and not on the marker itself.
    Quiet sticker = ui::Container<ui::NoMessage>(
        ds::transformed_element<ui::NoMessage>({.offset = {6, -11}},
                                               ds::tag(ds::Tag{.label = "BEEP!",
                                                               .a11y_label = "Beep tag",
                                                               .degrees = -10,
                                                               .paint = beep_paint,
                                                               .text = ds::TextStyle::Eyebrow,
                                                               .padding = {5, 1},
                                                               .radius = 6}),
                                               /*passive=*/false));
    // Later layers are drawn over earlier ones, so the order matters: the bar lies at the bottom,
    // the marker crosses it and the sticker comes last. The height is the marker's, the tallest of
    // the bar and marker layers.
    return ui::Stack<ui::NoMessage>{}
        .width(ui::Length::fill())
        .height(ui::Length::fixed(track_px + 14))
        .push(level_bar(level, threshold, track_px))
        .push(at_threshold(threshold, std::move(marker)))
        .push(at_threshold(threshold, std::move(sticker)));
}

// `above` comes from the core and is not worked out again here, so the wording follows the core's
// decision even where the rounded bar shows level and threshold as equal.
Quiet meter_callout(bool above) {
    const ds::Rgba8 color = above ? kLime : kPaleYellow;
    // The chip swaps the callout's colours: it is filled with the callout's outline colour and its
    // glyph takes the callout's fill. A radius of 11 on a side of 22 makes it a circle.
    Quiet chip =
        ui::Container<ui::NoMessage>(
            ds::icon_text({.size_px = 12, .icon = above ? ds::Icon::Check : ds::Icon::Mic}))
            .width(ui::Length::fixed(22))
            .height(ui::Length::fixed(22))
            .align_x(ui::Alignment::Center)
            .align_y(ui::Alignment::Center)
            .style([color](const ui::Style& s) {
                const ds::Palette& p = ds::Palette::for_theme(s.theme.dark);
                return ds::ContainerStyle{.background = ds::outline_for(p, color),
                                          .text_color = color,
                                          .radius = ui::Radius::all(11)};
            });
    std::string text = above ? "Your voice is loud enough to trigger the beep"
                             : "Talk a bit louder to trigger the beep";
    return ui::Container<ui::NoMessage>(ui::Row<ui::NoMessage>{}
                                            .spacing(8)
                                            .align(ui::Alignment::Center)
                                            .push(std::move(chip))
                                            .push(ds::label_text({.text = std::move(text),
                                                                  .color_style = 3,
                                                                  .weight = 5,
                                                                  .style = ds::TextStyle::Meta})))
        .id(ds::a11y_id("Censor callout"))
        .width(ui::Length::fill())
        .padding({.top = 7, .right = 10, .bottom = 7, .left = 10})
        .style([color](const ui::Style& s) {
            const ds::Palette& p = ds::Palette::for_theme(s.theme.dark);
            // Both possible fills are the same in either theme, so the text is always ink and does
            // not take the theme's text colour.
            return ds::ContainerStyle{.background = color,
                                      .text_color = ds::kInk,
                                      .border = {ds::outline_for(p, color), 2.5f},
                                      .radius = ui::Radius::all(12)};
        });
}

// The decibel text gets the raw level, while the bar limits it to 1. A level of 2.0 would
// therefore read 6 dB beside a bar that is simply full.
Quiet meter_column(const core::CensorMeter& meter, bool tall) {
    ds::Label caption{.text = "Your mic, live",
                      .color_style = 0,
                      .color_value = 1,
                      .upper_case = true,
                      .weight = 5,
                      .style = ds::TextStyle::Eyebrow};
    Quiet caption_row = ui::Row<ui::NoMessage>{}
                            .align(ui::Alignment::Center)
                            .width(ui::Length::fill())
                            .push(ds::label_text(std::move(caption)))
                            .push(effects::fill_width_space())
                            .push(ds::label_text({.text = level_db_text(meter.level),
                                                  .color_style = 0,
                                                  .color_value = 1,
                                                  .weight = 5,
                                                  .style = ds::TextStyle::Meta}));
    return ui::Column<ui::NoMessage>{}
        .spacing(4)
        .width(ui::Length::fill())
        .push(std::move(caption_row))
        .push(meter_bar(meter, tall))
        .push(meter_callout(meter.above));
}

}  // namespace

std::string level_db_text(float level) {
    if (!std::isfinite(level) || level <= 0.0f) {
        return "-\u221E\u00A0dB";
    }
    const long db = std::lround(20.0 * std::log10(static_cast<double>(level)));
    return std::to_string(db) + "\u00A0dB";
}

// Returns two elements in the order they are shown, the slider row and then the meter. The slider
// is built from `values`, while the marker and the callout use `meter`, so both arguments must
// come from the same state for the knob and the marker to agree.
std::vector<ui::ElementOf<EffectsMessage>> censor_meter_group(const domain::ParamSpec& spec,
                                                              std::uint16_t index,
                                                              const domain::EffectParams& values,
                                                              const core::CensorMeter& meter,
                                                              bool tall) {
    // A parameter without a range falls back to a default RangeParam, so the null pointer is never
    // dereferenced.
    const domain::RangeParam range = spec.range() != nullptr ? *spec.range() : domain::RangeParam{};
    ds::SliderSpec<Msg> slider = effects::parameter_slider_spec(spec, range, index, values, true);
    slider.accent = ds::Accent::Neutral;
    slider.ink = true;
    if (tall) {
        slider.caption = std::string(kTallCaption);
    }
    std::vector<ui::ElementOf<Msg>> out;
    out.push_back(components::slider_row(std::move(slider)));
    // The meter publishes nothing and is built without a message type; it is converted here to the
    // screen's element type so that it can share the list with the slider.
    out.emplace_back(meter_column(meter, tall));
    return out;
}

}  // namespace qm::screens
