// The pick list's anchors and menu: the picker face of the design system in its closed and open
// look, and the option rows in the scrolling menu panel.
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/design-system/mascot_image.hpp>
#include <quillmarsh/design-system/panel_styles.hpp>
#include <quillmarsh/design-system/picker_face.hpp>
#include <quillmarsh/design-system/styles.hpp>
#include <quillmarsh/screens/effects/pick_list.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>

namespace qm::screens {

namespace {

// Called twice by pick_list_elements with the same parts, so the closed and open faces differ only
// in their chevron.
ui::Element anchor(const PickListParts& parts, ds::Icon chevron) {
    std::optional<ds::PickerChoice> selected;
    // The face takes its icons as plain bytes, and 255 stands for no icon, both here and for the
    // selected row below.
    std::uint8_t default_icon =
        parts.fallback_icon ? static_cast<std::uint8_t>(*parts.fallback_icon) : std::uint8_t{255};
    if (parts.selected) {
        // The index is not checked: parts.selected must be below parts.rows.size(), or be empty
        // when nothing is selected.
        const PickRow& row = parts.rows[*parts.selected];
        selected = ds::PickerChoice{
            .label = row.label,
            .icon = row.icon ? static_cast<std::uint8_t>(*row.icon) : std::uint8_t{255}};
    }
    // The placeholder goes in by address and not by copy, so parts has to stay alive while the
    // face is built.
    return ds::picker_face_erased({.selected = selected,
                                   .default_icon = default_icon,
                                   .placeholder = &parts.placeholder,
                                   .accent = parts.accent,
                                   .kind = parts.kind,
                                   .active = parts.enabled,
                                   .display_placeholder = parts.menu_min_width.has_value(),
                                   .framed = parts.fixed_height},
                                  chevron);
}

// Builds a row from the inside out: icon and label on one line, the detail under them, the mascot
// to the left of both, and the button around it all. Icon, detail and mascot are each left out
// when the row has none.
ui::Element option_row(const PickRow& row) {
    ui::Row<ui::NoMessage> text_row =
        ui::Row<ui::NoMessage>{}.spacing(8).align(ui::Alignment::Center);
    if (row.icon) {
        text_row.push(ds::icon_text({.size_px = 18, .icon = *row.icon}));
    }
    text_row.push(ds::label_text(
        {.text = row.label, .color_style = 0, .color_value = 0, .weight = 2, .size_class = 8}));
    ui::Column<ui::NoMessage> block = ui::Column<ui::NoMessage>{}.spacing(2);
    block.push(std::move(text_row));
    if (row.detail) {
        block.push(ds::label_text({.text = *row.detail,
                                   .color_style = 0,
                                   .color_value = 2,
                                   .weight = 2,
                                   .size_class = 10}));
    }
    // Held as a general element so that the mascot branch can wrap it. There the old content is
    // moved into the new row before the result is assigned back, so nothing is lost.
    ui::Element content = std::move(block);
    if (row.mascot) {
        content = ui::Row<ui::Message>{}
                      .spacing(10)
                      .align(ui::Alignment::Center)
                      .push(ds::mascot_image({.size = 36, .kind = *row.mascot, .sticker = true}))
                      .push(std::move(content));
    }
    // The style closure copies the selected flag, since it outlives the reference to the row.
    ui::Button<ui::Message> button =
        ui::Button<ui::Message>(std::move(content))
            .padding({.top = 6, .right = 12, .bottom = 6, .left = 12})
            .width(ui::Length::fill())
            .style([selected = row.selected](const ui::Style& s, ui::ButtonStatus status) {
                return ds::list_item_style(ds::UiTheme{.dark = s.theme.dark}, selected, status);
            });
    // A row without a message is still drawn, as a button with no press handler. The message is
    // copied out because the row is const.
    if (row.message) {
        return std::move(button).on_press(*row.message);
    }
    return button;
}

}  // namespace

// Returns all three elements together, whether the menu is open or not; the choice between the two
// anchors is left to the caller. An empty list of rows gives a menu panel with only its padding.
PickListElements pick_list_elements(const PickListParts& parts) {
    ui::Column<ui::Message> rows =
        ui::Column<ui::Message>{}.padding({.top = 4, .right = 0, .bottom = 4, .left = 0});
    for (const PickRow& row : parts.rows) {
        rows.push(option_row(row));
    }
    // The height limit sits on the outer container and the scrollable is inside it, so a long list
    // scrolls within the panel instead of stretching it.
    ui::Element menu = ui::Container<ui::Message>(
                           ui::Scrollable<ui::Message>(std::move(rows).width(ui::Length::fill()))
                               .width(ui::Length::fill()))
                           .width(ui::Length::fill())
                           .max_height(parts.menu_max_height)
                           .style([](const ui::Style& s) {
                               return ds::menu_panel_style(ds::UiTheme{.dark = s.theme.dark});
                           });
    return {.closed_anchor = anchor(parts, ds::Icon::ChevronDown),
            .open_anchor = anchor(parts, ds::Icon::ChevronUp),
            .menu_content = std::move(menu)};
}

}  // namespace qm::screens
