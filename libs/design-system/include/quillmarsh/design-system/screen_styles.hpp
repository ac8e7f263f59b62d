#pragma once

// The screens' own style functions (first share): surface cards and their ink shadow, the card
// style pairs that split a shadowed card between its container and the box drawing its hard
// shadow, the bold card face and the effect card's activation tint, the now-playing stage card,
// the microphone meter's segments, the mute button and the backdrop. Pure, evaluated on every
// redraw.
//
//     auto progress = std::make_shared<float>(0.5f);  // shared by both closures of one card
//     container.style([progress](const ui::Style& s) {
//         return ds::card_container_style(ds::active_tint(ds::UiTheme{s.theme.dark}, *progress));
//     });

#include <cstdint>
#include <optional>

#include <quillmarsh/design-system/styles.hpp>

namespace qm::ds {

ContainerStyle surface_card_style(UiTheme theme, float radius, float border_width, bool with_text);
// The colour of the hard shadow behind every surface card.
Rgba8 ink_shadow_color(UiTheme theme);

// A card style pair: the card's look without its shadow, and the shadow's colour, which the box
// behind the card draws (both from the same full style).
ContainerStyle card_container_style(ContainerStyle full);
Rgba8 card_shadow_color(const ContainerStyle& full);

// A bold card face: ink border 3, hard ink shadow (4, 4); the given background or the surface.
ContainerStyle bold_button_style(UiTheme theme, std::optional<Rgba8> background, float radius);
// The effect card as it is activated: surface to pink and text to ink as progress goes 0 to 1
// (a non-finite progress counts as 0).
ContainerStyle active_tint(UiTheme theme, float progress);
ContainerStyle stage_card_style(UiTheme theme, bool highlighted);
// Segment `index` of a meter of `count` segments with `lit` of them lit: green for the first
// two thirds, yellow to five sixths, pink above while live; grey while not live.
ContainerStyle mic_meter_segment_style(UiTheme theme, std::uint32_t index, std::uint32_t lit,
                                       std::uint32_t count, bool live);
ButtonStyle mute_button_style(UiTheme theme, bool muted, ButtonStatus status);
// The scrim behind the drawer or a dialog at an opacity (clamped; non-finite counts as 1).
ContainerStyle backdrop_style(UiTheme theme, float opacity);

}  // namespace qm::ds
