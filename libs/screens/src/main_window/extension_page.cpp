/*
 * Builds the page on which the user picks a slot for the Twitch extension. It stacks a short
 * explanation, any install-failure callouts, one column of slots for each of the two anchors, and
 * a button back to the settings. extension_page decides once whether installing is possible and
 * hands that flag through anchor_column to slot_row, so the slot buttons gain or lose their
 * message together. Pressing one sends an install request to the core; the page shows the outcome
 * only when it is built again from new state.
 */
#include <utility>

#include <quillmarsh/components/pills.hpp>
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/callout.hpp>
#include <quillmarsh/design-system/panel_styles.hpp>
#include <quillmarsh/design-system/styles.hpp>
#include <quillmarsh/design-system/widgets/motion_wrap.hpp>
#include <quillmarsh/desktop-core/extension_view_models.hpp>
#include <quillmarsh/motion/notices.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

#include "main_window/pages.hpp"

namespace qm::screens::detail {

namespace {

// Used both in the explanation and on the slot buttons, so the sentence works as a legend for the
// icons below it. Change them here to keep the two in step.
constexpr ds::Icon kInstallIcon = ds::Icon::Plus;
constexpr ds::Icon kReplaceIcon = ds::Icon::Swap;

// The sentence is split into five pieces in reading order. The two link-like pieces are given a
// label, accent and icon but no message, so they serve as illustration and not as actions.
El explanation_row() {
    return El(
        ui::Row<Msg>{}
            .spacing(6)
            .align(ui::Alignment::Center)
            .push(sized_text("You can either install on a", Step::Body16, kRegular, Role::Text))
            .push(components::link_button("free slot", ds::Accent::Lime, kInstallIcon))
            .push(sized_text("or", Step::Body16, kRegular, Role::Text))
            .push(components::link_button("replace", ds::Accent::Lime, kReplaceIcon))
            .push(sized_text("an existing extension.", Step::Body16, kRegular, Role::Text)));
}

// Walks the same animated notice list as the effects page but keeps only failed installs. With
// none present the result is an empty column.
El failure_notices(const core::CoreState& core, const ViewData& data) {
    ui::Column<Msg> column;
    for (const motion::NoticeView& view : motion::animate_notice_entries(data.motion, core)) {
        if (!std::holds_alternative<motion::notice_key::ExtensionInstallFailed>(view.key)) {
            continue;
        }
        // Only text and accent are set, and nullopt means that the callout has no action row: the
        // user retries with the slot buttons.
        El callout =
            ds::callout_view<Msg>({.text = "Could not install the extension. Please try again.",
                                   .accent = ds::Accent::Crimson},
                                  std::nullopt);
        // The 16 px top padding sits inside the collapsing element. The parent column sets no
        // spacing between the explanation and the notices, so the gap exists only while a notice
        // does.
        column = rebuilt(std::move(column).push(ds::transformed_element<Msg>(
            ds::Motion{
                .mode = ds::MotionMode::Collapse, .fraction = view.reveal, .scale = view.scale},
            El(ui::Container<Msg>(std::move(callout)).padding({.top = 16})), view.leaving)));
    }
    return El(std::move(column));
}

// An occupied slot shows its occupant, in bold when the slot is marked as ours, and a free one
// shows a subtle placeholder. The occupant also selects the icon and the wording of the label.
El slot_row(const core::SlotView& slot, core::ExtensionAnchor anchor, bool can_install) {
    const std::string word(core::anchor_text(anchor));
    El label =
        slot.occupant
            ? El(sized_text(*slot.occupant, Step::Body16, slot.ours ? kBold : kRegular, Role::Text))
            : El(sized_text("Free Slot", Step::Body16, kRegular, Role::Subtle));
    // The button shows only an icon, so this label has to tell the slots apart. It joins the verb,
    // the anchor word and the slot name, for example a free slot named 1 gives "Install in", the
    // anchor word, then "slot 1".
    ds::IconButtonSpec<Msg> button{
        .a11y_label = (slot.occupant ? "Replace " : "Install in ") + word + " slot " + slot.slot,
        .size = 1,
        .kind = ds::ControlKind::Soft,
        .accent = ds::Accent::Lime,
        .icon = slot.occupant ? kReplaceIcon : kInstallIcon};
    // When installing is not possible the button is still drawn, but no message is assigned to it.
    if (can_install) {
        // Installing and replacing send the same action; the difference is visible only in the
        // label and icon.
        button.message = to_core(core::msg::ExtensionAction{
            .action = core::extension_action::Install{.slot = slot.slot, .anchor = anchor}});
    }
    // The label container fills the free width, which keeps the buttons lined up at the right edge
    // however long the occupant's name is.
    return ui::Container<Msg>(ui::Row<Msg>{}
                                  .spacing(8)
                                  .align(ui::Alignment::Center)
                                  .push(ui::Container(std::move(label)).width(ui::Length::fill()))
                                  .push(ds::icon_button(std::move(button))))
        .padding({.top = 6, .right = 12, .bottom = 6, .left = 12});
}

El anchor_column(const core::CoreState& core, core::ExtensionAnchor anchor, bool can_install) {
    // Passed on while the active extensions are unknown, so the slot list is still computed from a
    // valid JSON value. Both columns share this one constant.
    static const JsonValue no_data;
    // A view into the string held by core.service_info, not a copy. It is used only in the call
    // below, while core is certain to be alive.
    const std::string_view id =
        core.service_info ? std::string_view(core.service_info->extension.id) : std::string_view();
    const std::vector<core::SlotView> slots = core::extension_slots(
        core.active_extensions ? *core.active_extensions : no_data, anchor, id);
    ui::Column<Msg> rows;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Separators go between rows only: three slots give two of them.
        if (i > 0) {
            rows = rebuilt(std::move(rows).push(ds::separator(true)));
        }
        rows = rebuilt(std::move(rows).push(slot_row(slots[i], anchor, can_install)));
    }
    El card = ui::Container<Msg>(std::move(rows))
                  .width(ui::Length::fill())
                  .padding({.top = 4, .bottom = 4})
                  .style([](const ui::Style& s) {
                      // The colours are looked up when the style runs, from the theme passed to
                      // it, so the card follows a switch between light and dark.
                      const ds::ControlColors c = ds::control_colors(
                          s.theme.dark, ds::Accent::Neutral, ds::ControlKind::Soft);
                      return ui::ContainerStyle{.background = c.background,
                                                .text_color = c.text,
                                                .border = {c.border, 2.5f},
                                                .radius = ui::Radius::all(12)};
                  });
    // Panel is the only anchor tested for; any other value gets the "Component" heading.
    return El(ui::Column<Msg>{}
                  .spacing(8)
                  .width(ui::Length::fill())
                  .push(sized_text(anchor == core::ExtensionAnchor::Panel ? "Panel" : "Component",
                                   Step::Display16, kExtraBold, Role::Text))
                  .push(std::move(card)));
}

}  // namespace

El extension_page(const core::CoreState& core, const ViewData& data) {
    // Every activation state other than Idle counts as a request in flight, so a second install
    // cannot be started from this page meanwhile. The service info must also have arrived.
    const bool request_in_flight =
        !std::holds_alternative<core::activation::Idle>(core.extension_activation);
    const bool can_install = !request_in_flight && core.service_info.has_value();

    // Stays false until the installed list, the active list and the service info are all present.
    // The comparison uses both id and version, and its result affects only the look of the back
    // button.
    bool active = false;
    if (core.installed_extensions && core.active_extensions && core.service_info) {
        const api::ExtensionInfo& info = core.service_info->extension;
        active = core::extension_state(*core.installed_extensions, *core.active_extensions,
                                       {.id = info.id, .version = info.version}) ==
                 core::ExtensionState::Active;
    }
    auto back = ds::ButtonSpec<Msg>::make("Back to settings", "Back to settings");
    back.message = to_core(core::msg::Navigate{.page = core::Page::Settings});
    back.accent = ds::Accent::Neutral;
    // The button becomes solid once the extension is active, which makes going back the prominent
    // next step; before that it is only outlined.
    back.kind = active ? ds::ControlKind::Solid : ds::ControlKind::Outline;

    auto body =
        ui::Column<Msg>{}
            .spacing(16)
            .push(ui::Column<Msg>{}.push(explanation_row()).push(failure_notices(core, data)))
            .push(ui::Row<Msg>{}
                      .spacing(16)
                      .push(anchor_column(core, core::ExtensionAnchor::Panel, can_install))
                      .push(anchor_column(core, core::ExtensionAnchor::Component, can_install)))
            .push(ui::Space::with_height(ui::Length::fixed(32)))
            .push(ds::button(std::move(back)));
    return El(
        ui::Column<Msg>{}
            .spacing(8)
            .push(sized_text("Install Twitch Extension", Step::Display18, kExtraBold, Role::Text))
            .push(std::move(body)));
}

}  // namespace qm::screens::detail
