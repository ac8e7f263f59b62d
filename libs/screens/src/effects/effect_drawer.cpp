// The effect drawer: which draft it shows (the live edit, or the copy kept while it slides out),
// the panel (header, scrolling editor, divider, footer) and the layers that slide it in from the
// right over the scrim.
#include <algorithm>
#include <cmath>

#include <quillmarsh/components/bottom_fade.hpp>
#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/design-system/mascot_image.hpp>
#include <quillmarsh/design-system/widgets/motion_wrap.hpp>
#include <quillmarsh/design-system/widgets/wrappers.hpp>
#include <quillmarsh/screens/effects/effect_card.hpp>
#include <quillmarsh/screens/effects/effect_drawer.hpp>
#include <quillmarsh/screens/effects/effect_editor.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>

#include "effects/view_parts.hpp"

namespace qm::screens {

namespace {

using Msg = EffectsMessage;

// The panel sits in a region three fifths of the layer wide, so this cap takes effect from a layer
// width of about 747 px (448 * 5 / 3). Below that the region limits the panel.
constexpr float kPanelMaxWidth = 448.0f;
// Compared with >=, so a window exactly 700 high already gets the tall editor.
constexpr float kTallFrom = 700.0f;
// Serves both as the panel's id and as the end of the close button's label, which reads "Close
// Edit effect". The visible heading in head is a separate text.
constexpr std::string_view kPanelLabel = "Edit effect";

Msg drawer_action(std::uint8_t action) {
    return core::msg::DrawerAction{.action = action};
}

// Holds references, not copies: they point into the core's library and edit, or into the motion
// state's snapshot. A value is good only while those stay unchanged, which holds within the single
// effect_drawer_layer call that uses it.
struct Shown {
    const core::EffectDraft& draft;
    const api::VoiceEffectDto& record;
    bool closing = false;
};

// The live edit comes first, even if the motion state is still closing an earlier drawer. The
// snapshot is the fallback for when the edit has ended or its record is no longer in the library.
std::optional<Shown> shown_drawer(const core::CoreState& core, const motion::MotionState& motion) {
    if (core.editing && core.library) {
        const auto record =
            std::ranges::find(*core.library, core.editing->id, &api::VoiceEffectDto::id);
        // A draft whose record is missing falls through to the snapshot, because the panel needs
        // the record for its name, type and mascot.
        if (record != core.library->end()) {
            return Shown{.draft = *core.editing, .record = *record};
        }
    }
    // Both conditions are needed: a snapshot alone is not shown unless the drawer is closing.
    if (motion.drawer_snapshot && motion.drawer_closing) {
        return Shown{.draft = motion.drawer_snapshot->editing,
                     .record = motion.drawer_snapshot->record,
                     .closing = true};
    }
    return std::nullopt;
}

// The label leaves its colour open with color_style 3, so the pill around it decides the text
// colour.
ui::ElementOf<ui::NoMessage> kind_pill(const api::VoiceEffectDto& record) {
    const domain::EffectId kind = domain::EffectId::from_id(record.type);
    ui::ElementOf<ui::NoMessage> text = ds::label_text({.text = std::string(kind.display_name()),
                                                        .color_style = 3,
                                                        .upper_case = true,
                                                        .weight = 5,
                                                        .style = ds::TextStyle::Eyebrow});
    return ui::Container<ui::NoMessage>(effects::ink_pill(std::move(text)))
        .id(ds::a11y_id("Effect type"));
}

// An empty done leaves the close button without a message, which is the case while the drawer
// slides out. The hero's container fills the row's width and so keeps the button at the right
// edge.
ui::ElementOf<Msg> head(const api::VoiceEffectDto& record, std::optional<Msg> done) {
    ui::ElementOf<ui::NoMessage> hero =
        ui::Container<ui::NoMessage>(
            ui::Row<ui::NoMessage>{}
                .spacing(10)
                .align(ui::Alignment::Center)
                .push(ds::mascot_image({.size = 280.0f / 3.0f,
                                        .tilt = -7.0f,
                                        .kind = effects::mascot_kind_of(record.type),
                                        .sticker = true}))
                .push(ui::Column<ui::NoMessage>{}
                          .spacing(2)
                          .push(ds::label_text({.text = "EDIT EFFECT",
                                                .color_style = 0,
                                                .color_value = 1,
                                                .upper_case = true,
                                                .weight = 5,
                                                .style = ds::TextStyle::Eyebrow}))
                          .push(ds::label_text({.text = effect_record_name(record),
                                                .color_style = 0,
                                                .color_value = 0,
                                                .weight = 6,
                                                .style = ds::TextStyle::DrawerTitle}))
                          .push(kind_pill(record))))
            .id(ds::a11y_id("Drawer hero"));
    ui::ElementOf<Msg> close =
        ds::icon_button<Msg>({.a11y_label = "Close " + std::string(kPanelLabel),
                              .message = std::move(done),
                              .size = 1,
                              .kind = ds::ControlKind::Plain,
                              .accent = ds::Accent::Neutral,
                              .icon = ds::Icon::Close});
    return ui::Container<Msg>(
               ui::Column<Msg>{}.spacing(12).push(
                   ui::Row<Msg>{}
                       .align(ui::Alignment::Center)
                       .push(
                           ui::Container<ui::NoMessage>(std::move(hero)).width(ui::Length::fill()))
                       .push(std::move(close))))
        .padding(ui::Padding::all(16));
}

// The same colour as the panel's background in panel_style. BottomFade gets it as a function of
// the theme, so the fade blends into the panel in light and dark; change both together.
ds::Rgba8 raised_color(ds::UiTheme theme) {
    return ds::Palette::for_theme(theme.dark).raised;
}

// The scrollable fills the height that the head, divider and footer leave in the panel, so a long
// editor scrolls while those three stay in place.
ui::ElementOf<Msg> body(ui::ElementOf<Msg> editor) {
    return components::BottomFade<Msg>(
        ds::a11y_id("More below"),
        ui::Scrollable<Msg>(ui::Container<Msg>(std::move(editor))
                                .width(ui::Length::fill())
                                .padding({.top = 0, .right = 28, .bottom = 16, .left = 16}))
            .width(ui::Length::fill())
            .height(ui::Length::fill()),
        raised_color, 28.0f);
}

// The line is a background showing behind an empty space; its thickness of 3 comes from that
// space, since the container sets no height.
ui::ElementOf<ui::NoMessage> divider() {
    return ui::Container<ui::NoMessage>(ui::Space(ui::Length::fill(), ui::Length::fixed(3)))
        .width(ui::Length::fill())
        .style([](const ui::Style& s) {
            return ds::ContainerStyle{.background = ds::Palette::for_theme(s.theme.dark).stroke};
        });
}

// The buttons' messages stay set while the drawer closes, unlike the close button's. During that
// time effect_drawer_layer marks the whole panel as passive.
ui::ElementOf<Msg> footer(const core::CoreState& core, const api::VoiceEffectDto& record) {
    auto remove = ds::ButtonSpec<Msg>::make("Remove", "Remove this effect");
    remove.message = drawer_action(core::drawer_action::remove);
    remove.kind = ds::ControlKind::Outline;
    remove.accent = ds::Accent::Crimson;
    remove.icon = static_cast<std::uint8_t>(ds::Icon::Trash);

    // True only when the running preview belongs to this record; a preview of another effect
    // leaves the button at "Preview". Label and icon change with it, but both states send the same
    // toggle message, so the core decides whether to start or stop.
    const bool previewing = core.preview_effect == record.id;
    auto preview = ds::ButtonSpec<Msg>::make(previewing ? "Stop" : "Preview", "Preview");
    preview.message = drawer_action(core::drawer_action::toggle_preview);
    preview.accent = ds::Accent::Yellow;
    preview.icon = static_cast<std::uint8_t>(previewing ? ds::Icon::Square : ds::Icon::Play);

    auto done = ds::ButtonSpec<Msg>::make("Done", "Done");
    done.message = drawer_action(core::drawer_action::done);

    return ui::Container<Msg>(ui::Row<Msg>{}
                                  .spacing(10)
                                  .align(ui::Alignment::Center)
                                  .push(ds::button(std::move(remove)))
                                  .push(effects::fill_width_space())
                                  .push(effects::with_tip<Msg>(ds::button(std::move(preview)),
                                                               preview_device_text(core)))
                                  .push(ds::button(std::move(done))))
        .padding(ui::Padding::all(16));
}

// The negative x offset puts the hard shadow on the panel's left side, the one facing the rest of
// the window.
ds::ContainerStyle panel_style(ds::UiTheme theme) {
    const ds::Palette& p = ds::Palette::for_theme(theme.dark);
    return {.background = p.raised,
            .text_color = p.text,
            .border = {p.stroke, 4},
            .shadow = ui::HardShadow{p.highlight, {-8, 0}}};
}

// The click blocker surrounds the panel because the backdrop beneath carries the done message; a
// click on an empty spot of the panel must not reach it and end the edit.
ui::ElementOf<Msg> panel(const core::CoreState& core, const ShellView& shell, const Shown& shown,
                         bool tall, std::optional<Msg> done) {
    return ds::ClickBlocker<Msg>(
        ui::Container<Msg>(
            ui::Column<Msg>{}
                .push(head(shown.record, std::move(done)))
                .push(body(effect_editor(core, shell, shown.draft, shown.record, tall)))
                .push(divider())
                .push(footer(core, shown.record)))
            .id(ds::a11y_id(kPanelLabel))
            .max_width(kPanelMaxWidth)
            .style(
                [](const ui::Style& s) { return panel_style(ds::UiTheme{.dark = s.theme.dark}); }));
}

}  // namespace

// Looks up the name of the chosen output by its key. If the device lists are absent or lack the
// key, the text depends on the key alone: "default" gives "Plays on System default", and another
// key gives "Plays on Unavailable device".
std::string preview_device_text(const core::CoreState& core) {
    const std::string& key = core.settings.audio.preview_output_device;
    if (core.device_lists) {
        const auto& outputs = core.device_lists->outputs;
        const auto entry = std::ranges::find(outputs, key, &domain::AudioDeviceEntry::key);
        if (entry != outputs.end()) {
            return "Plays on " + entry->name;
        }
    }
    return key == "default" ? "Plays on System default" : "Plays on Unavailable device";
}

// Puts the drawer together for one frame. With nothing to show it returns a shrunken space, no
// escape message and shown as false.
DrawerLayer effect_drawer_layer(const core::CoreState& core, const ShellView& shell,
                                float window_height) {
    const std::optional<Shown> shown = shown_drawer(core, shell.motion);
    if (!shown) {
        return {.layer = effects::space(ui::Length::shrink(), ui::Length::shrink()),
                .on_escape = std::nullopt,
                .shown = false};
    }
    // This one optional feeds the close button, the backdrop and the escape key. Left empty while
    // closing, it keeps all three from sending done a second time during the slide.
    std::optional<Msg> done;
    if (!shown->closing) {
        done = drawer_action(core::drawer_action::done);
    }
    const float progress = shell.motion.drawer.position;
    // The panel starts kDrawerSlidePx to the right and reaches its place at progress 1; at 0.25 it
    // is still three quarters of the distance away. A position above 1 moves it slightly left of
    // its resting place. A non-finite position gives offset 0, so the panel stays visible.
    const float offset = std::isfinite(progress) ? kDrawerSlidePx * (1.0f - progress) : 0.0f;
    ui::ElementOf<Msg> slid = ds::transformed_element<Msg>(
        {.offset = {offset, 0.0f}}, panel(core, shell, *shown, window_height >= kTallFrom, done),
        /*passive=*/shown->closing);
    // The region takes 3 of 5 parts of the width and aligns the panel to the right. In a layer
    // 1000 px wide the region has 600 px and the panel at most 448 of them.
    ui::ElementOf<Msg> region = ui::Container<Msg>(std::move(slid))
                                    .width(ui::Length::fill_portion(3))
                                    .height(ui::Length::fill())
                                    .align_x(ui::Alignment::End)
                                    .align_y(ui::Alignment::Start);
    // The empty space takes the other 2 parts, so a strip of the backdrop stays uncovered on the
    // left at every width.
    ui::ElementOf<Msg> row =
        ui::Row<Msg>{}
            .width(ui::Length::fill())
            .height(ui::Length::fill())
            .push(effects::space(ui::Length::fill_portion(2), ui::Length::fill()))
            .push(std::move(region));
    // Members of a braced initializer are evaluated in order, so the backdrop copies done before
    // on_escape moves it out. Reordering them would need a copy in both places. The backdrop is
    // pushed first to lie beneath the panel.
    return {.layer = ui::Stack<Msg>{}
                         .width(ui::Length::fill())
                         .height(ui::Length::fill())
                         .push(ds::backdrop<Msg>(done, progress))
                         .push(std::move(row)),
            .on_escape = std::move(done),
            .shown = true};
}

}  // namespace qm::screens
