#pragma once

// Small builders of recurring pieces of the element tree: body text, divider rules, press and
// focus wrapping of clickable content, the Escape layer, the scrim behind dialogs, shadowed
// cards, separators. Each returns a finished element and keeps no state of its own (state
// lives in the widgets they use). Accessibility names travel as widget ids "a11y:" + label.
//
//     auto card = ds::shadow_card(ui::Container<Msg>(content).padding(ui::Padding::all(16)));
//     auto page = ds::with_key_shortcut<Msg>(std::move(base), std::move(dialog),
//                                            Msg{CloseDialog{}}, /*base_interactive=*/false);

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/design-system/styles.hpp>
#include <quillmarsh/design-system/widgets/event_filter.hpp>
#include <quillmarsh/design-system/widgets/focus_ring.hpp>
#include <quillmarsh/design-system/widgets/key_shortcut.hpp>
#include <quillmarsh/design-system/widgets/press_spring.hpp>
#include <quillmarsh/design-system/widgets/wrappers.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>

namespace qm::ds {

// The widget id of a control with this accessibility label.
inline ui::WidgetId a11y_id(std::string_view label) {
    return "a11y:" + std::string(label);
}

// How a text is set: font, size, relative line height and a colour that follows the theme
// (none: inherited).
struct TextLook {
    ui::Font font{};
    float size_px = 14.0f;
    float line_height = 1.3f;
    Rgba8 (*color)(UiTheme) = nullptr;
};
ui::ElementOf<ui::NoMessage> text_element(std::string text, const TextLook& look);

// Text in "DM Sans" Normal 14 px, line height 1.5, in a fixed colour.
ui::ElementOf<ui::NoMessage> body_text(std::string text, Rgba8 color);
// Text in "DM Sans" 14 px, line height 1.5: Semibold when Medium is asked, else Medium; its
// colour follows the theme.
ui::ElementOf<ui::NoMessage> small_text(std::string text, ui::FontWeight weight,
                                        Rgba8 (*color)(UiTheme));

// A full-width rule 2.5 px high in the palette's ink.
ui::ElementOf<ui::NoMessage> divider();
// A 1-px hairline (the faint hairline colour), indented 12 px when `inset`.
ui::ElementOf<ui::NoMessage> separator(bool inset);

// The list with a divider between consecutive elements (2n − 1 for n).
template <typename M>
std::vector<ui::ElementOf<M>> with_dividers(std::vector<ui::ElementOf<M>> elements) {
    std::vector<ui::ElementOf<M>> out;
    out.reserve(elements.empty() ? 0 : 2 * elements.size() - 1);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) {
            out.emplace_back(divider());
        }
        out.push_back(std::move(elements[i]));
    }
    return out;
}

ui::Element pressable_erased(ui::Element content, std::uint8_t press_mode,
                             std::string_view a11y_label, std::optional<ui::Message> message,
                             std::function<Rgba8(bool)> shadow_color, float radius);

// Press motion and a focus ring around clickable content. With a message and a press mode
// below 2 (Solid, Soft) the content gets a (3, 3) hard shadow; without a message it does not
// move and Enter or Space on it publishes nothing.
template <typename M>
ui::ElementOf<M> pressable(ui::ElementOf<M> content, std::uint8_t press_mode,
                           std::string_view a11y_label, std::optional<M> message,
                           std::function<Rgba8(bool)> shadow_color, float radius) {
    return ui::ElementOf<M>::trusting(
        pressable_erased(ui::Element(std::move(content)), press_mode, a11y_label,
                         message ? std::optional<ui::Message>(std::move(*message)) : std::nullopt,
                         std::move(shadow_color), radius));
}

// The base with a layer on top; Escape (when nobody captured it) publishes the message, when
// there is one. A base that is not interactive keeps animating but takes no input, focus or
// overlay.
template <typename M>
ui::ElementOf<M> with_key_shortcut(ui::ElementOf<M> base, ui::ElementOf<M> layer,
                                   std::type_identity_t<std::optional<M>> message,
                                   bool base_interactive) {
    ui::ElementOf<M> filtered = base_interactive
                                    ? EventFilter<M>(std::move(base), all_events,
                                                     {.keep_focus = true, .show_overlay = true})
                                    : EventFilter<M>(std::move(base), window_events_only,
                                                     {.keep_focus = false, .show_overlay = false});
    return KeyShortcut<M>(std::move(message),
                          ui::Stack<M>{}.push(std::move(filtered)).push(std::move(layer)));
}

ui::Element backdrop_erased(std::optional<ui::Message> message, float alpha);

// A full-size scrim at `alpha` (clamped to 0..1, non-finite counts as 1) that publishes the
// message when pressed; an invisible one still catches presses.
template <typename M>
ui::ElementOf<M> backdrop(std::optional<M> message, float alpha) {
    return ui::ElementOf<M>::trusting(backdrop_erased(
        message ? std::optional<ui::Message>(std::move(*message)) : std::nullopt, alpha));
}

// The card look: surface, ink border 3, corner radius 18, text colour, and an ink hard shadow
// (3, 3) behind it.
ContainerStyle shadow_card_style(UiTheme theme);

template <typename M>
ui::ElementOf<M> shadow_card(ui::Container<M> container) {
    return ShadowBox<M>(
        std::move(container).style(
            [](const ui::Style& s) { return shadow_card_style(UiTheme{.dark = s.theme.dark}); }),
        [](UiTheme theme) { return Palette::for_theme(theme.dark).ink; }, ShadowOffset{3, 3}, 18);
}

// A 70-px high card with an ink hard shadow (4, 4), clipping its content.
template <typename M>
ui::ElementOf<M> fixed_row_card(ui::ElementOf<M> content, std::string_view a11y_label,
                                ui::Length width) {
    return ShadowBox<M>(
        ui::Container<M>(std::move(content))
            .id(a11y_id(a11y_label))
            .width(width)
            .height(ui::Length::fixed(70))
            .padding({.top = 0, .right = 10, .bottom = 0, .left = 16})
            .clip(true)
            .style([](const ui::Style& s) {
                return shadow_card_style(UiTheme{.dark = s.theme.dark});
            }),
        [](UiTheme theme) { return Palette::for_theme(theme.dark).ink; }, ShadowOffset{4, 4}, 18);
}

}  // namespace qm::ds
