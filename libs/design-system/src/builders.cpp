/*
 * Small builders that views use for text, rules, pressable controls and backdrops. The plain ones
 * return elements that carry no message, while the erased ones take an optional message and return
 * an untyped element. Theme-dependent colours are looked up inside style closures, from the style
 * passed in at that moment, so one built element can be shown in either theme. The closures pass
 * on only the dark flag.
 */
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/panel_styles.hpp>
#include <quillmarsh/design-system/screen_styles.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::ds {

namespace {
constexpr ShadowOffset kPressShadow{3, 3};
}  // namespace

// The colour is fixed when the element is built and does not follow the theme; use a look with a
// colour function for that.
ui::ElementOf<ui::NoMessage> body_text(std::string text, Rgba8 color) {
    return ui::Text(std::move(text))
        .font({.family = std::string(kBodyFamily), .weight = ui::FontWeight::Normal})
        .size(14)
        .line_height(ui::LineHeight::relative(1.5f))
        .color(color);
}

ui::ElementOf<ui::NoMessage> text_element(std::string text, const TextLook& look) {
    ui::Text widget = ui::Text(std::move(text))
                          .font(look.font)
                          .size(look.size_px)
                          .line_height(ui::LineHeight::relative(look.line_height));
    // Without a colour function the bare text is returned and inherits its colour. With one, a
    // container is added just to set the text colour from the current theme.
    if (look.color == nullptr) {
        return widget;
    }
    return ui::Container(std::move(widget)).style([color = look.color](const ui::Style& s) {
        return ui::ContainerStyle{.text_color = color(UiTheme{.dark = s.theme.dark})};
    });
}

ui::ElementOf<ui::NoMessage> small_text(std::string text, ui::FontWeight weight,
                                        Rgba8 (*color)(UiTheme)) {
    // Only two weights ever come out: Medium is raised to Semibold, and everything else, Normal
    // and Bold alike, becomes Medium.
    const ui::FontWeight shown =
        weight == ui::FontWeight::Medium ? ui::FontWeight::Semibold : ui::FontWeight::Medium;
    return text_element(std::move(text),
                        {.font = {.family = std::string(kBodyFamily), .weight = shown},
                         .size_px = 14,
                         .line_height = 1.5f,
                         .color = color});
}

ui::ElementOf<ui::NoMessage> divider() {
    return ui::Container(ui::Space(ui::Length::fill(), ui::Length::fixed(2.5f)))
        .width(ui::Length::fill())
        .height(ui::Length::fixed(2.5f))
        .style([](const ui::Style& s) { return divider_style(UiTheme{.dark = s.theme.dark}); });
}

ui::ElementOf<ui::NoMessage> separator(bool inset) {
    auto rule = ui::Container(ui::Space(ui::Length::fill(), ui::Length::fixed(1)))
                    .width(ui::Length::fill())
                    .height(ui::Length::fixed(1))
                    .style([](const ui::Style& s) {
                        return ui::ContainerStyle{
                            .background = default_rule_style(UiTheme{.dark = s.theme.dark}).color};
                    });
    // The inset needs this second container: padding on the outer one shortens the line by 12 px
    // on the left, while the rule inside still fills the width it is given.
    return ui::Container(ui::ElementOf<ui::NoMessage>(std::move(rule)))
        .width(ui::Length::fill())
        .padding({.top = 0, .right = 0, .bottom = 0, .left = inset ? 12.0f : 0.0f});
}

// Adds motion and keyboard use to content that handles its own clicks: the message given here is
// published only for keys, so a clickable control must also carry it itself. Without a message the
// control gets no hard shadow, its springs stay at rest and its keys publish nothing.
ui::Element pressable_erased(ui::Element content, std::uint8_t press_mode,
                             std::string_view a11y_label, std::optional<ui::Message> message,
                             std::function<Rgba8(bool)> shadow_color, float radius) {
    const bool interactive = message.has_value();
    // Press modes 0 and 1 get the 3 px hard shadow when there is a message; mode 2 and above never
    // do. An empty colour function leaves the shadow in the palette's ink.
    PressSpringSettings settings{
        .shadow_color = std::move(shadow_color),
        .radius = radius,
        .hard_shadow = interactive && press_mode < 2 ? std::optional(kPressShadow) : std::nullopt,
        .interactive = interactive};
    KeyHandler handler = [message = std::move(message)](const ui::Key& key) {
        std::vector<ui::Message> out;
        if (message &&
            (ui::is_named(key, ui::NamedKey::Enter) || ui::is_named(key, ui::NamedKey::Space))) {
            // Pushes a copy, because the handler is kept and may run for many key presses.
            out.push_back(*message);
        }
        return out;
    };
    // The ring is the outer widget, so it does not move with the spring inside it. Both take the
    // same radius.
    return FocusRing<ui::Message>(a11y_id(a11y_label),
                                  PressSpring<ui::Message>(std::move(content), std::move(settings)),
                                  std::move(handler), radius);
}

ui::Element backdrop_erased(std::optional<ui::Message> message, float alpha) {
    auto scrim = ui::Container(ui::Space(ui::Length::fill(), ui::Length::fill()))
                     .width(ui::Length::fill())
                     .height(ui::Length::fill())
                     .style([alpha](const ui::Style& s) {
                         return backdrop_style(UiTheme{.dark = s.theme.dark}, alpha);
                     });
    auto area = ui::MouseArea<ui::Message>(std::move(scrim));
    // Without a message the area still fills its space and paints the scrim, but a press on it
    // publishes nothing.
    if (message) {
        return std::move(area).on_press(std::move(*message));
    }
    return area;
}

ContainerStyle shadow_card_style(UiTheme theme) {
    return card_container_style(surface_card_style(theme, 18, 3, true));
}

}  // namespace qm::ds
