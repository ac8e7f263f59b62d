/*
 * Lays out the closed face of a picker: an optional icon, a label that fills the row, and a
 * chevron. The selection supplies icon and label, with the default icon and the placeholder as
 * fallbacks. The row then goes into a tinted box, and an active face also gets a hard shadow
 * around it. Colours are worked out in style functions from the theme given to them.
 */
#include <quillmarsh/design-system/control_styles.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/design-system/picker_face.hpp>
#include <quillmarsh/design-system/screen_styles.hpp>
#include <quillmarsh/design-system/widgets/wrappers.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::ds {

namespace {

// Stands for "no icon" in both the selection's icon and the default one.
constexpr std::uint8_t kNone = 255;

// The label in "DM Sans" 14 px, coloured for the face (dimmed for a placeholder).
ui::ElementOf<ui::NoMessage> body_label(std::string text, const ErasedPickerFace& face,
                                        bool dimmed) {
    return ui::Container(
               ui::Text(std::move(text))
                   .font({.family = std::string(kBodyFamily), .weight = ui::FontWeight::Normal})
                   .size(14)
                   .line_height(ui::LineHeight::relative(1.5f)))
        .width(ui::Length::fill())
        .style([accent = face.accent, kind = face.kind, active = face.active,
                dimmed](const ui::Style& s) {
            return ui::ContainerStyle{
                .text_color =
                    tinted_text_color(UiTheme{.dark = s.theme.dark}, accent, kind, active, dimmed)};
        });
}

}  // namespace

ui::ElementOf<ui::NoMessage> picker_face_erased(const ErasedPickerFace& face, Icon chevron) {
    // The label fills the row, so the face takes the width it is given and the chevron sits at
    // its right end.
    ui::Row<ui::NoMessage> row =
        ui::Row<ui::NoMessage>{}.spacing(8).align(ui::Alignment::Center).width(ui::Length::fill());
    // A selection without its own icon falls back to the default: 255 with a default of 7 shows 7.
    // If both are 255, no icon is added and the label starts the row.
    const std::uint8_t icon =
        face.selected && face.selected->icon != kNone ? face.selected->icon : face.default_icon;
    if (icon != kNone) {
        row.push(icon_text({.size_px = 18, .icon = static_cast<Icon>(icon)}));
    }
    // The order matters: a selection wins over any placeholder, and the placeholder is not read
    // then. With nothing selected its outer level is dereferenced at once, so it must be set even
    // when there is no text inside.
    if (face.selected) {
        row.push(body_label(std::string(face.selected->label), face, false));
    } else if (!*face.placeholder) {
        // An empty label keeps the chevron at the end.
        row.push(body_label(std::string(), face, false));
    } else if (face.display_placeholder) {
        // Sets no colour of its own, unlike the body labels, which are tinted for the face.
        row.push(ui::Container(ui::Text(**face.placeholder)
                                   .font({.family = std::string(kDisplayFamily),
                                          .weight = ui::FontWeight::ExtraBold})
                                   .size(15)
                                   .line_height(ui::LineHeight::relative(1.3f)))
                     .width(ui::Length::fill()));
    } else {
        row.push(body_label(**face.placeholder, face, true));
    }
    row.push(icon_text({.size_px = 16, .icon = chevron}));
    auto box =
        ui::Container(std::move(row))
            .width(ui::Length::fill())
            .padding(ui::Padding::symmetric(8, 12))
            .style([accent = face.accent, kind = face.kind,
                    active = face.active](const ui::Style& s) {
                return tinted_container_style(UiTheme{.dark = s.theme.dark}, accent, kind, active);
            });
    // A framed face is fixed at 44 px; otherwise the content and padding decide the height.
    if (face.framed) {
        box = std::move(box).height(ui::Length::fixed(44));
    }
    if (!face.active) {
        return box;
    }
    // The shadow colour is passed as a function, not a value, so the theme need not be known here.
    return ShadowBox<ui::NoMessage>(std::move(box), ink_shadow_color, ShadowOffset{3, 3}, 12);
}

}  // namespace qm::ds
