/*
 * Builds a callout: a picture beside an optional title and a text, followed by an optional action,
 * on a tinted panel. The picture is either an icon or a mascot sticker with a small badge. The
 * wrappers go on from the inside out: the text colour scope for tinted accents, then the styled
 * panel, then a shadow if the panel style has one. In both the mascot and the icon field 255 means
 * that nothing was chosen, so it must be tested before the value is used.
 */
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/callout.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/design-system/mascot_image.hpp>
#include <quillmarsh/design-system/screen_styles.hpp>
#include <quillmarsh/design-system/widgets/text_color_scope.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>

namespace qm::ds {

namespace {

constexpr float kMascotPx = 160.0f / 3.0f;

// With no mascot the callout's icon is shown, or the accent's default if that is unset too:
// Crimson with both fields at 255 shows CloseCircle. The mascot version gets an id made from the
// title, or from the text when there is no title.
ui::Element picture(const Callout& callout) {
    const Accent accent = callout.accent;
    if (callout.mascot == 255) {
        const Icon icon =
            callout.icon == 255 ? callout_default_icon(accent) : static_cast<Icon>(callout.icon);
        return ui::Container(icon_text({.size_px = 20, .icon = icon}))
            .style([accent](const ui::Style& s) {
                // Only a Neutral callout follows the dark theme.
                const bool dark = accent == Accent::Neutral && s.theme.dark;
                // A Blue icon therefore stays 0x2D5BFF in the dark theme, where the dark table
                // would give 0x7FD6FF, a colour too pale for the light tint behind it.
                return ui::ContainerStyle{
                    .text_color = control_colors(dark, accent, ControlKind::Plain).text};
            });
    }
    // The 6 px at the right and bottom belong to the sticker's layer, so the stack grows by that
    // much and the badge has room to stick out past the mascot.
    auto sticker =
        ui::Container(
            mascot_image({.size = kMascotPx, .tilt = -6, .kind = callout.mascot, .sticker = true}))
            .padding({.top = 0, .right = 6, .bottom = 6, .left = 0});
    auto badge =
        ui::Container(icon_text({.size_px = 12, .icon = callout.badge_icon}))
            .center_x(ui::Length::fixed(20))
            .center_y(ui::Length::fixed(20))
            .style([accent](const ui::Style& s) {
                // The badge follows the real theme for each accent, unlike the bare icon above.
                // Its radius of 10 is half its 20 px side, which makes it round.
                const ControlColors c = control_colors(s.theme.dark, accent, ControlKind::Solid);
                return ui::ContainerStyle{
                    .background = c.background,
                    .text_color = c.text,
                    .border = {outline_for(Palette::for_theme(s.theme.dark), c.background), 2},
                    .radius = ui::Radius::all(10)};
            });
    // The badge overlaps the mascot's lower right corner and reaches 6 px beyond its edge.
    auto corner = ui::Container(ui::ElementOf<ui::NoMessage>(std::move(badge)))
                      .width(ui::Length::fill())
                      .height(ui::Length::fill())
                      .align_x(ui::Alignment::End)
                      .align_y(ui::Alignment::End);
    // The stack keeps the mascot's size: the badge's full-size layer must not make it fill.
    return ui::Container(ui::Stack<ui::NoMessage>{}
                             .push(std::move(sticker))
                             .push(std::move(corner))
                             .width(ui::Length::shrink())
                             .height(ui::Length::shrink()))
        .id(a11y_id(callout.title.value_or(callout.text) + " mascot"));
}

}  // namespace

// Blue, Lavender, Neutral and any value outside the enum share the Info icon.
Icon callout_default_icon(Accent accent) {
    switch (accent) {
        case Accent::Crimson:
            return Icon::CloseCircle;
        case Accent::Lime:
            return Icon::CheckCircle;
        case Accent::Yellow:
            return Icon::AlertCircle;
        default:
            return Icon::Info;
    }
}

ui::Element callout_view_erased(const Callout& callout, std::optional<ui::Element> action) {
    const Accent accent = callout.accent;
    // The labels below take their colour as a style number plus a byte, so the accent travels as
    // that byte.
    const auto accent_byte = static_cast<std::uint8_t>(accent);
    auto texts = ui::Column<ui::NoMessage>{}.spacing(2);
    if (callout.title) {
        texts.push(label_text({.text = *callout.title,
                               .color_style = 2,
                               .color_value = accent_byte,
                               .weight = 5,
                               .size_class = 9}));
    }
    texts.push(label_text({.text = callout.text,
                           .color_style = 2,
                           .color_value = accent_byte,
                           .weight = 2,
                           .size_class = 10}));
    // Beside the tall mascot the texts are centred. Beside an icon they start at the top, so the
    // icon stays level with the first line when the text wraps.
    const bool with_mascot = callout.mascot != 255;
    auto picture_and_texts = ui::Row<ui::Message>{}
                                 .spacing(12)
                                 .align(with_mascot ? ui::Alignment::Center : ui::Alignment::Start)
                                 .push(picture(callout));
    std::optional<ui::Element> with_action;
    if (action) {
        // The texts wrap in what the action leaves: laid out before it, a long text took the
        // whole row and squeezed the buttons until their labels broke apart.
        picture_and_texts.push(std::move(texts).width(ui::Length::fill()));
        // The inner row fills as well, so picture and texts share what the action leaves over, and
        // the action keeps its own width.
        with_action.emplace(ui::Row<ui::Message>{}
                                .spacing(12)
                                .align(ui::Alignment::Center)
                                .push(std::move(picture_and_texts).width(ui::Length::fill()))
                                .push(std::move(*action)));
    } else {
        picture_and_texts.push(std::move(texts));
    }
    // When there is an action, picture_and_texts has already been moved into with_action, so that
    // one has to be chosen here.
    ui::Element body =
        with_action ? std::move(*with_action) : ui::Element(std::move(picture_and_texts));
    if (accent != Accent::Neutral) {
        // Tinted callouts keep dark text in both themes.
        body = TextColorScope<ui::Message>(std::move(body));
    }
    auto panel = ui::Container<ui::Message>(std::move(body))
                     .padding(ui::Padding::symmetric(12, 16))
                     .style([accent](const ui::Style& s) {
                         // Only the dark flag is passed on; reduce_motion keeps its default here.
                         return card_container_style(
                             soft_panel_style(UiTheme{.dark = s.theme.dark}, accent));
                     });
    // A shadow needs a positive offset on at least one axis: (0, 4) gets a ShadowBox, while (0, 0)
    // returns the bare panel. As with the accent card, offset and radius come from the default
    // theme and the callback only supplies the colour.
    const ContainerStyle light = soft_panel_style(UiTheme{}, accent);
    if (!light.shadow || (light.shadow->offset.x <= 0 && light.shadow->offset.y <= 0)) {
        return panel;
    }
    const ui::Vector offset = light.shadow->offset;
    return ShadowBox<ui::Message>(
        std::move(panel),
        [accent](UiTheme theme) { return card_shadow_color(soft_panel_style(theme, accent)); },
        ShadowOffset{offset.x, offset.y}, light.radius.top_left);
}

}  // namespace qm::ds
