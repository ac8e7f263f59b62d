/*
 * Computes the looks of cards, buttons, the microphone meter and the backdrop from the theme and a
 * little live state, such as progress, level or hover. Small helpers mix colours and bring
 * fractions into 0 to 1 before they reach a colour byte. Where a card's shadow is drawn apart from
 * its box, card_container_style and card_shadow_color split one full style, so both have to be
 * given the same one.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/design-system/screen_styles.hpp>

#include "theme_colors.hpp"

namespace qm::ds {
namespace {

// One channel from s toward e by t, rounded half away from zero.
std::uint8_t toward(std::uint8_t s, std::uint8_t e, float t) {
    // From 0 to 255 at 0.5 this is 127.5, which rounds to 128. The clamp keeps the cast in range
    // if t lies outside 0 to 1.
    const float c = std::round(static_cast<float>(s) + t * (static_cast<float>(e) - s));
    return static_cast<std::uint8_t>(std::clamp(c, 0.0f, 255.0f));
}

// The result is opaque, whatever alpha the two colours have.
Rgba8 blend(Rgba8 from, Rgba8 to, float t) {
    return {toward(from.r, to.r, t), toward(from.g, to.g, t), toward(from.b, to.b, t), 255};
}

// A clamp alone would let NaN through, so the caller names the value that stands in for NaN and
// the infinities.
float unit(float value, float non_finite) {
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : non_finite;
}

}  // namespace

ContainerStyle surface_card_style(UiTheme theme, float radius, float border_width, bool with_text) {
    const Palette& p = palette(theme);
    return {.background = p.surface,
            .text_color = with_text ? std::optional(p.text) : std::nullopt,
            .border = {p.ink, border_width},
            .radius = ui::Radius::all(radius),
            .shadow = std::nullopt};
}

Rgba8 ink_shadow_color(UiTheme theme) {
    return palette(theme).ink;
}

ContainerStyle card_container_style(ContainerStyle full) {
    full.shadow = std::nullopt;
    return full;
}

// A style without a shadow gives a transparent colour, so the caller needs no separate case for
// it.
Rgba8 card_shadow_color(const ContainerStyle& full) {
    return full.shadow ? full.shadow->color : kTransparent;
}

ContainerStyle bold_button_style(UiTheme theme, std::optional<Rgba8> background, float radius) {
    const Palette& p = palette(theme);
    return {.background = background.value_or(p.surface),
            .text_color = p.text,
            .border = {p.ink, 3},
            .radius = ui::Radius::all(radius),
            .shadow = ui::HardShadow{p.ink, {4, 4}}};
}

// Fill and text move by the same t: 0 gives the surface with the palette's text, 1 the pink with
// fixed ink. A progress that is not finite counts as 0, the untinted look.
ContainerStyle active_tint(UiTheme theme, float progress) {
    const Palette& p = palette(theme);
    const float t = unit(progress, 0.0f);
    ContainerStyle style = bold_button_style(theme, blend(p.surface, rgb(0xFFD6EA), t), 18);
    style.text_color = blend(p.text, kInk, t);
    return style;
}

ContainerStyle stage_card_style(UiTheme theme, bool highlighted) {
    const Palette& p = palette(theme);
    const Rgba8 pink = rgb(0xFF4FA0);
    // The highlight fill is the same pink in both themes, so its text is fixed ink and its border
    // is that pink's outline.
    return {.background = highlighted ? pink : p.surface,
            .text_color = highlighted ? kInk : p.text,
            .border = {highlighted ? outline_for(p, pink) : p.ink, 3},
            .radius = ui::Radius::all(20),
            .shadow = ui::HardShadow{p.ink, {5, 5}}};
}

ContainerStyle mic_meter_segment_style(UiTheme theme, std::uint32_t index, std::uint32_t lit,
                                       std::uint32_t count, bool live) {
    const Palette& p = palette(theme);
    Rgba8 c;
    // Being unlit is tested first, so segments from lit onward look the same whether the meter is
    // live or not.
    if (index >= lit) {
        c = theme.dark ? p.surface_hover : p.surface;
    } else if (!live) {
        c = p.surface_strong;
    } else {
        // In integers, so the thirds and sixths fall on whole segments.
        const std::uint64_t i12 = 12ull * index;
        // A count of 0 is treated as 1. With 12 segments, 0 to 7 are green, 8 and 9 yellow, 10 and
        // 11 pink; with 6, yellow starts at 4 and pink at 5. The 64-bit product keeps a large
        // index from overflowing.
        const std::uint64_t m = std::max<std::uint32_t>(count, 1);
        c = i12 < 8 * m ? rgb(0x7BC41A) : i12 < 10 * m ? rgb(0xFFD23F) : rgb(0xFF4FA0);
    }
    return {.background = c,
            .text_color = std::nullopt,
            .border = {outline_for(p, c), 1.5f},
            .radius = ui::Radius::all(2),
            .shadow = std::nullopt};
}

ButtonStyle mute_button_style(UiTheme theme, bool muted, ButtonStatus status) {
    const Palette& p = palette(theme);
    const Rgba8 opaque = muted ? rgb(0xFF4FA0) : theme.dark ? rgb(0x564E9E) : rgb(0xFFF6E5);
    // Hovering thins a copy of the fill, while the border is still derived from the opaque colour
    // and so does not shift.
    Rgba8 background = opaque;
    if (status == ButtonStatus::Hovered) {
        background.a = 217;  // 0.85
    }
    return {.background = background,
            .text_color = muted ? kInk : p.text,
            .border = {outline_for(p, opaque), 3},
            .radius = ui::Radius::all(12),
            .shadow = std::nullopt};
}

ContainerStyle backdrop_style(UiTheme theme, float opacity) {
    Rgba8 scrim = palette(theme).scrim;
    // Scales the scrim's own alpha, so 128 at 0.5 gives 64 and the result never exceeds the
    // palette's value. An opacity that is not finite counts as 1, leaving the full scrim.
    scrim.a = static_cast<std::uint8_t>(std::lround(scrim.a * unit(opacity, 1.0f)));
    return {.background = scrim,
            .text_color = std::nullopt,
            .border = {},
            .radius = {},
            .shadow = std::nullopt};
}

}  // namespace qm::ds
