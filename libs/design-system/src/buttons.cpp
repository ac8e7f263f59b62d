/*
 * Builds the text buttons, icon buttons and cards of the design system as toolkit elements from
 * type-erased specs. Both kinds of button start as a toolkit button whose own focus ring is off,
 * pass through without_own_focus and end in pressable_erased, which receives the message, the
 * accessible label and the corner radius. Cards put their content in a styled container and, where
 * the card style has a visible shadow, a ShadowBox around that. Colours are worked out inside
 * style callbacks from the style they are handed, while sizes are settled once when the element is
 * built.
 */
#include <array>
#include <cmath>

#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/design-system/screen_styles.hpp>
#include <quillmarsh/design-system/styles.hpp>
#include <quillmarsh/design-system/widgets/text_color_scope.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

#include "own_focus.hpp"

namespace qm::ds {

namespace {

struct ButtonSize {
    float text_px;
    float icon_px;
    float padding_px;
    float height_px;
};
constexpr std::array<ButtonSize, 3> kButtonSizes = {
    ButtonSize{14, 16, 12, 32}, ButtonSize{14, 18, 16, 40}, ButtonSize{16, 20, 24, 48}};

// A size past the table takes the largest row instead of reading out of bounds: 7 becomes index 2,
// the 48 px button.
ButtonSize button_size(std::uint8_t size) {
    return kButtonSizes[std::min<std::size_t>(size, kButtonSizes.size() - 1)];
}

UiTheme theme_of(const ui::Style& s) {
    return UiTheme{.dark = s.theme.dark, .reduce_motion = s.theme.reduce_motion};
}

}  // namespace

// Both button builders call this before pressable_erased, so the inner toolkit button gives up
// keyboard focus and the wrapper around it can hold it alone. The overlay stays on.
ui::Element without_own_focus(ui::Element button) {
    return EventFilter<ui::Message>(std::move(button), slider_events,
                                    {.keep_focus = false, .show_overlay = true});
}

ui::Element button_erased(ErasedButton spec) {
    // The spec may override padding and height separately, but text and icon sizes come from the
    // table alone. Size 1 with a height of 56 keeps 14 px text, an 18 px icon and 16 px side
    // padding.
    const ButtonSize size = button_size(spec.size);
    const float padding = spec.padding.value_or(size.padding_px);
    const float height = spec.height.value_or(size.height_px);
    const ui::Length width = spec.fill ? ui::Length::fill() : ui::Length::shrink();

    ui::Row<ui::Message> row;
    row = std::move(row).spacing(8).align(ui::Alignment::Center);
    // The marker for "no icon" must be tested before the cast, because it names no entry of Icon.
    if (spec.icon != kNoIcon) {
        row.push(icon_text({.size_px = size.icon_px, .icon = static_cast<Icon>(spec.icon)}));
    }
    row.push(ui::Text(std::move(spec.label))
                 .font({.family = std::string(kDisplayFamily), .weight = ui::FontWeight::ExtraBold})
                 .size(size.text_px)
                 .line_height(ui::LineHeight::relative(1.3f)));
    // Container and button get the same width, so a filling button centres its content over the
    // whole width and a shrinking one hugs it. Filling the height centres the row within the
    // button's fixed height.
    auto centred =
        ui::Container<ui::Message>(std::move(row)).center_x(width).center_y(ui::Length::fill());

    auto toolkit_button =
        ui::Button<ui::Message>(std::move(centred))
            .width(width)
            .height(ui::Length::fixed(height))
            .padding({.top = 0, .right = padding, .bottom = 0, .left = padding})
            .focus_ring(false)
            .style([inverted = spec.inverted, kind = spec.kind, accent = spec.accent](
                       const ui::Style& s, ui::ButtonStatus status) {
                // Inversion works on the finished style, so accent, kind and status have already
                // had their effect on it.
                const ButtonStyle base = button_style(theme_of(s), accent, kind, status);
                return inverted ? inverted_style(theme_of(s), base) : base;
            });
    // The message is copied here because pressable_erased still takes the original below. Without
    // a message no press handler is set.
    if (spec.message) {
        toolkit_button = std::move(toolkit_button).on_press(*spec.message);
    }
    // An inverted button hands over a shadow that is white whatever the flag says; for other
    // buttons the function stays empty.
    std::function<Rgba8(bool)> shadow;
    if (spec.inverted) {
        shadow = [](bool) { return rgb(0xFFFFFF); };
    }
    // An inverted button is announced to the wrapper as Solid whatever its kind, while the style
    // callback above still uses the real kind.
    const auto mode = static_cast<std::uint8_t>(spec.inverted ? ControlKind::Solid : spec.kind);
    return pressable_erased(without_own_focus(std::move(toolkit_button)), mode, spec.a11y_label,
                            std::move(spec.message), std::move(shadow), 12);
}

// A diameter makes the button a circle of that size; without one it is a square as high as a text
// button of the same size, unless side says otherwise.
ui::Element icon_button_erased(ErasedIconButton spec) {
    const ButtonSize size = button_size(spec.size);
    const float side = spec.side.value_or(size.height_px);
    auto glyph = ui::Container(icon_text({.size_px = size.icon_px, .icon = spec.icon}))
                     .center_x(ui::Length::fill())
                     .center_y(ui::Length::fill());
    const std::optional<float> diameter = spec.diameter;
    const float extent = diameter ? *diameter : side;
    auto toolkit_button = ui::Button<ui::Message>(std::move(glyph))
                              .width(ui::Length::fixed(extent))
                              .height(ui::Length::fixed(extent))
                              .padding({})
                              .focus_ring(false)
                              .style([kind = spec.kind, accent = spec.accent, diameter](
                                         const ui::Style& s, ui::ButtonStatus status) {
                                  ButtonStyle look =
                                      button_style(theme_of(s), accent, kind, status);
                                  // Half the diameter as radius turns the square into a circle.
                                  // The border is only adjusted where one exists, so a borderless
                                  // kind does not gain an outline.
                                  if (diameter) {
                                      look.radius = ui::Radius::all(*diameter / 2);
                                      if (look.border.width > 0) {
                                          look.border.width = 2.5f;
                                      }
                                  }
                                  return look;
                              });
    if (spec.message) {
        toolkit_button = std::move(toolkit_button).on_press(*spec.message);
    }
    const auto mode = static_cast<std::uint8_t>(spec.kind);
    // Square buttons leave here, so the code below may read the diameter without testing it.
    if (!diameter) {
        return pressable_erased(without_own_focus(std::move(toolkit_button)), mode, spec.a11y_label,
                                std::move(spec.message), {}, 12);
    }
    // The layout area never gets smaller than side: at size 1 a 32 px circle sits in 40 px, while
    // a 56 px circle takes 56 px. A NaN diameter falls back to side.
    const float area = std::isnan(*diameter) ? side : std::max(side, *diameter);
    // The message is copied this time, since the PressArea around the circle needs it as well.
    ui::Element ring = pressable_erased(without_own_focus(std::move(toolkit_button)), mode,
                                        spec.a11y_label, spec.message, {}, *diameter / 2);
    auto centred = ui::Container<ui::Message>(std::move(ring))
                       .center_x(ui::Length::fixed(area))
                       .center_y(ui::Length::fixed(area));
    // Without a message the margin has nothing to send, and the dereference below would be
    // invalid.
    if (!spec.message) {
        return centred;
    }
    // A click in the margin around the circle activates it too.
    return PressArea<ui::Message>(std::move(*spec.message), std::move(centred));
}

ui::Element accent_card_erased(std::optional<float> min_height, ui::Length width,
                               ui::Element content, ControlKind kind, Accent accent) {
    // A spacer 1 px wide and min_height tall stands beside the content and keeps the row at least
    // that high. Taller content still grows the card.
    if (min_height) {
        content = ui::Row<ui::Message>{}
                      .push(ui::Container<ui::Message>(std::move(content)).width(width))
                      .push(ui::Space(ui::Length::fixed(1), ui::Length::fixed(*min_height)));
    }
    // The test uses the dark palette and dark colours even when the light theme is showing,
    // because the element is built before a theme is known. Soft Yellow passes it; Soft Neutral
    // does not, since its dark tint is the palette's own surface_hover.
    const bool solid_or_soft = kind == ControlKind::Solid || kind == ControlKind::Soft;
    if (solid_or_soft && needs_ink_outline(Palette::for_theme(true),
                                           control_colors(true, accent, kind).background)) {
        // A bright fill keeps dark text in both themes.
        content = TextColorScope<ui::Message>(std::move(content));
    }
    auto container =
        ui::Container<ui::Message>(std::move(content))
            .width(width)
            .padding(ui::Padding::all(16))
            .style([kind, accent](const ui::Style& s) {
                return card_container_style(accent_card_style(theme_of(s), accent, kind));
            });
    // A default theme decides whether the card has a shadow at all, and also gives its offset and
    // radius. Only the shadow's colour is worked out again for the theme in use, so the other
    // three must not depend on the theme.
    const ContainerStyle light = accent_card_style(UiTheme{}, accent, kind);
    if (!light.shadow || light.shadow->color.a == 0) {
        return container;
    }
    const ui::Vector offset = light.shadow->offset;
    const float radius = light.radius.top_left;
    return ShadowBox<ui::Message>(
        std::move(container),
        [kind, accent](UiTheme theme) {
            return card_shadow_color(accent_card_style(theme, accent, kind));
        },
        ShadowOffset{offset.x, offset.y}, radius);
}

// The note joins the column after with_dividers has handled the rows, so it is not treated as a
// row itself.
ui::Element section_card_erased(std::vector<ui::Element> rows, std::optional<std::string> note) {
    ui::Column<ui::Message> column(with_dividers(std::move(rows)));
    if (note) {
        column.push(ui::Container(label_text({.text = std::move(*note),
                                              .color_style = 0,
                                              .color_value = 2,
                                              .weight = 2,
                                              .size_class = 10}))
                        .padding({.top = 0, .right = 12, .bottom = 10, .left = 12}));
    }
    return shadow_card(ui::Container<ui::Message>(std::move(column)).width(ui::Length::fill()));
}

}  // namespace qm::ds
