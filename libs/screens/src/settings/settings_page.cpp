// The settings page: its column of nine cards, and the cards that are not audio sections (the
// account, the Twitch extension, the updates, the chat notification and the appearance).
#include "settings/settings_page.hpp"

#include <array>
#include <functional>
#include <memory>
#include <utility>

#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/components/avatar.hpp>
#include <quillmarsh/components/pills.hpp>
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/icon_tile.hpp>
#include <quillmarsh/design-system/styles.hpp>
#include <quillmarsh/design-system/toggle_switch.hpp>
#include <quillmarsh/desktop-core/chat_editor.hpp>
#include <quillmarsh/desktop-core/extension_view_models.hpp>
#include <quillmarsh/desktop-core/messages.hpp>
#include <quillmarsh/domain/placeholders.hpp>
#include <quillmarsh/screens/main_window/shared_views.hpp>
#include <quillmarsh/screens/main_window/update_action.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text_input.hpp>

#include "main_window/dialogs.hpp"

namespace qm::screens::detail {

namespace {

// Either optional may be empty: the chat card's heading row passes no control, and plain_row
// passes no icon.
El row(std::string label, std::optional<El> control, ds::Accent accent,
       std::optional<ds::Icon> icon) {
    return ds::icon_tile_row<Msg>(std::move(label), std::move(control), accent, icon);
}
// A row without an icon tile.
El plain_row(std::string label, El control) {
    return row(std::move(label), std::move(control), ds::Accent::Neutral, std::nullopt);
}

// An empty message is passed on as it is. The extension card and the placeholder chips use this
// for a button that is drawn but has nothing to publish yet.
ds::ButtonSpec<Msg> button_spec(std::string label, std::optional<Msg> message, ds::ControlKind kind,
                                ds::Accent accent) {
    // The label is copied into both arguments. Moving it into one of them would be wrong, because
    // the order in which the arguments are evaluated is not fixed and the other could see an
    // emptied string.
    auto spec = ds::ButtonSpec<Msg>::make(label, label);
    spec.message = std::move(message);
    spec.kind = kind;
    spec.accent = accent;
    return spec;
}

// ---- 1. Account --------------------------------------------------------------------------

components::AvatarColors avatar_colors(bool) {
    // The flag is ignored, so the avatar gets the same two colours whichever value this is called
    // with.
    return {.fill = ds::rgb(0xA98BFF), .silhouette = ds::kInk};
}

// account_card hands over the function itself, not a colour, so the text colour follows the theme
// it is called with instead of being fixed while the card is built.
ds::Rgba8 text_color(ds::UiTheme theme) {
    return ds::Palette::for_theme(theme.dark).text;
}

// The card keeps its shape without a profile: the name line then holds the loading or failure text
// from profile_line, no picture is set, and the line for the broadcaster type is empty. The logout
// row does not depend on the profile.
El account_card(const core::CoreState& core, const ViewData& data) {
    const std::string name = profile_line(core);
    components::AvatarProgram avatar;
    if (core.twitch_profile) {
        avatar.image = profile_picture_handle(data, core);
    }
    // The label takes the whole line from profile_line, so before the profile is there it reads
    // "Avatar Loading profile…" or "Avatar Profile not loaded".
    avatar.a11y_label = "Avatar " + name;
    avatar.colors = avatar_colors;
    avatar.shadow = ds::HardShadow{2, 2};
    avatar.size = 60;
    avatar.degrees = -5;
    avatar.outline = 2.5f;
    // The missing profile is handled here and not in broadcaster_type_text, which answers an empty
    // type with "Non Affiliate / Partner" and so would state something about an account that is
    // not known yet.
    const std::string type =
        core.twitch_profile
            ? std::string(broadcaster_type_text(core.twitch_profile->broadcaster_type))
            : std::string();
    auto texts = ui::Column<Msg>{}
                     .spacing(2)
                     .push(ds::text_element(name, {.font = {.family = std::string(ds::kBodyFamily)},
                                                   .size_px = 20,
                                                   .line_height = 1.5f,
                                                   .color = text_color}))
                     .push(sized_text(type, Step::Body12, kRegular, Role::Text));
    El profile = ui::Container<Msg>(ui::Row<Msg>{}
                                        .spacing(16)
                                        .align(ui::Alignment::Center)
                                        .push(components::avatar(std::move(avatar)))
                                        .push(std::move(texts)))
                     .width(ui::Length::fill())
                     .padding(ui::Padding::symmetric(8, 12));
    std::vector<El> rows;
    rows.push_back(std::move(profile));
    rows.push_back(
        plain_row("Sign Out Of Quill Marsh",
                  ds::button(button_spec("Logout", to_core(core::msg::Logout{}),
                                         ds::ControlKind::Outline, ds::Accent::Crimson))));
    return ds::section_card<Msg>(std::move(rows), std::nullopt);
}

// ---- 2. Twitch extension -------------------------------------------------------------------

enum class ExtensionStatus : std::uint8_t {
    Checking,
    Enabled,
    NotActivated,
    UpdateAvailable,
    NotInstalled,
};

// Checking lasts until all three inputs have arrived: the installed list, the active list and the
// service info that names the expected id and version. One missing input is enough, so the three
// can be dereferenced freely after this test.
ExtensionStatus extension_status(const core::CoreState& core) {
    if (!core.installed_extensions || !core.active_extensions || !core.service_info) {
        return ExtensionStatus::Checking;
    }
    const api::ExtensionInfo& expected = core.service_info->extension;
    switch (core::extension_state(*core.installed_extensions, *core.active_extensions,
                                  {.id = expected.id, .version = expected.version})) {
        case core::ExtensionState::Active:
            return ExtensionStatus::Enabled;
        case core::ExtensionState::InstalledNotActive:
            return ExtensionStatus::NotActivated;
        case core::ExtensionState::UpdateAvailable:
            return ExtensionStatus::UpdateAvailable;
        // Leaves the switch for the return at the end, which also gives the function a result on
        // every path. With no default label, a compiler that warns about unhandled enumerators can
        // point here when a state is added.
        case core::ExtensionState::NotInstalled:
            break;
    }
    return ExtensionStatus::NotInstalled;
}

// The two pointers refer to string literals, so a look can be returned by value and kept without
// owning any text.
struct StatusLook {
    const char* pill;
    ds::Accent accent;
    std::optional<ds::Icon> icon;
    // None: the card has no second row.
    const char* action;
};

// Enabled is the one status without an action text, and so the one for which extension_card leaves
// out the second row.
StatusLook status_look(ExtensionStatus status) {
    switch (status) {
        // The button label is there while the check still runs. Whether the button publishes
        // anything is decided in extension_card by the service info alone, so it already works
        // when just the extension lists are outstanding.
        case ExtensionStatus::Checking:
            return {"Checking Extension\u2026", ds::Accent::Neutral, std::nullopt, "Install Now"};
        case ExtensionStatus::Enabled:
            return {"Awesome! Twitch Extension Is Enabled", ds::Accent::Lime, ds::Icon::Check,
                    nullptr};
        case ExtensionStatus::NotActivated:
            return {"Extension Is Not Activated", ds::Accent::Yellow, ds::Icon::AlertCircle,
                    "Activate Now"};
        case ExtensionStatus::UpdateAvailable:
            return {"Extension Update Available", ds::Accent::Yellow, ds::Icon::UpCircle,
                    "Update Now"};
        case ExtensionStatus::NotInstalled:
            break;
    }
    return {"Extension Is Not Installed", ds::Accent::Crimson, ds::Icon::Close, "Install Now"};
}

// Builds one or two rows: the pill with the status, then, if the look has an action, the button
// for it. The pill is given no message; the button in the second row is what leads on.
El extension_card(const core::CoreState& core) {
    const ExtensionStatus status = extension_status(core);
    const StatusLook look = status_look(status);
    std::vector<El> rows;
    rows.push_back(
        row("Twitch Extension",
            El(components::text_button(look.pill, /*large=*/true, ds::ControlKind::Outline,
                                       look.accent, look.icon)),
            ds::Accent::Lavender, ds::Icon::Puzzle));
    if (look.action != nullptr) {
        // Nothing to open or activate before the expected extension is known.
        std::optional<Msg> message;
        if (core.service_info) {
            // Only an installed but inactive extension leads to the app's own extension page.
            // Checking, an available update and a missing extension all open the dashboard,
            // although their button texts differ.
            message = status == ExtensionStatus::NotActivated
                          ? to_core(core::msg::Navigate{.page = core::Page::TwitchExtension})
                          : to_core(core::msg::ExtensionAction{
                                .action = core::extension_action::OpenDashboard{}});
        }
        rows.push_back(
            plain_row("You Need The Extension To Use All Features",
                      ds::button(button_spec(look.action, std::move(message),
                                             ds::ControlKind::Solid, ds::Accent::Lime))));
    }
    return ds::section_card<Msg>(std::move(rows), std::nullopt);
}

// ---- 3. Updates ---------------------------------------------------------------------------

El update_text(std::string text) {
    return El(sized_text(std::move(text), Step::Body14, kRegular, Role::Muted));
}

// The first view that fits wins: an action button, then the download progress, then the texts for
// single states. The two shared helpers judge the updater state themselves and return nothing when
// it does not concern them. A state that no test claims ends at "No updates available", so a new
// state that should read differently needs its own branch above that line.
El update_status(const core::UpdaterState& updater) {
    if (auto action = update_action_button(updater, "Settings")) {
        return std::move(*action);
    }
    if (auto progress = update_download_progress(updater)) {
        return El(ui::Container<Msg>(std::move(*progress)).width(ui::Length::fixed(240)));
    }
    if (std::holds_alternative<core::updater_state::Checking>(updater)) {
        return update_text("Checking for updates\u2026");
    }
    if (const auto* installing = std::get_if<core::updater_state::Installing>(&updater)) {
        return update_text("Installing " + installing->info.version);
    }
    // The failure message is shown as the updater gave it, next to a button that publishes
    // CheckAgain, so the user can retry without leaving the page.
    if (const auto* failed = std::get_if<core::updater_state::Failed>(&updater)) {
        return El(
            ui::Row<Msg>{}
                .spacing(8)
                .align(ui::Alignment::Center)
                .push(update_text("Update failed: " + failed->message))
                .push(ds::button(button_spec(
                    "Check again",
                    to_core(core::msg::UpdaterAction{.action = core::updater_action::CheckAgain{}}),
                    ds::ControlKind::Outline, ds::Accent::Neutral))));
    }
    // The sign-in dialog's version text without its "v".
    return update_text("No updates available (" + std::string(kVersionText.substr(1)) + ")");
}

El updates_card(const core::CoreState& core) {
    std::vector<El> rows;
    rows.push_back(row("Auto Update", update_status(core.updater.state), ds::Accent::Blue,
                       ds::Icon::Download));
    return ds::section_card<Msg>(std::move(rows), std::nullopt);
}

// ---- 8. Chat notification -----------------------------------------------------------------

El placeholder_chip(const char* label, core::Placeholder placeholder, bool enabled) {
    // Stays empty while the chip is disabled: the chip keeps its place in the row but publishes
    // nothing.
    std::optional<Msg> message;
    if (enabled) {
        // The core message carries the placeholder as an 8-bit number, so the enumerators have to
        // stay within 0 to 255 to arrive unchanged.
        message = to_core(
            core::msg::ChatMessageEdit{.edit = core::chat_edit::InsertPlaceholder{
                                           .placeholder = static_cast<std::uint8_t>(placeholder)}});
    }
    auto spec =
        button_spec(label, std::move(message), ds::ControlKind::Outline, ds::Accent::Neutral);
    spec.size = 0;
    return ds::button(std::move(spec));
}

// The field is rebuilt from the text it is given and keeps no copy of its own on this side. An
// edit leaves as a ChatEditorAction for the shell, whereas a chip sends its placeholder to the
// core as a ChatMessageEdit.
El chat_editor(std::string_view text, bool enabled) {
    auto editor = ui::TextInput<Msg>("Chat message...", std::string(text))
                      .id(ds::a11y_id("Chat message"))
                      .font({.family = std::string(ds::kBodyFamily)})
                      .line_height(ui::LineHeight::relative(1.3f))
                      .padding({.top = 8, .right = 12, .bottom = 8, .left = 12})
                      .height(58)
                      .wrapping(true)
                      .style([](const ui::Style& s, ui::TextInputStatus status) {
                          return ds::text_input_style(theme_of(s), status);
                      });
    // Without this handler the field still shows the text but publishes no edits.
    if (enabled) {
        editor = rebuilt(std::move(editor).on_input([](std::string edited) {
            return Msg{view_msg::ChatEditorAction{.edited_text = std::move(edited)}};
        }));
    }
    return El(std::move(editor));
}

// Two texts meet in this card. The editor and the counter show the shell's data.chat_editor_text,
// while the preview expands core.chat_message_editor.text, so a change has to reach both before
// they agree.
El chat_card(const core::CoreState& core, const ViewData& data) {
    // The chips and the editor wait for the channel's configuration.
    const bool enabled = core.channel_configuration.has_value();
    auto chips = ui::Row<Msg>{}
                     .spacing(8)
                     .push(placeholder_chip("Effect", core::Placeholder::FxName, enabled))
                     .push(placeholder_chip("Voter", core::Placeholder::VoterName, enabled))
                     .push(placeholder_chip("Bits", core::Placeholder::Bits, enabled));
    // The filling space takes up the free width and so pushes the counter to the right edge of the
    // editor block.
    auto counter = ui::Row<Msg>{}
                       .push(ui::Space::with_width(ui::Length::fill()))
                       .push(sized_text(chat_counter_text(data.chat_editor_text), Step::Body12,
                                        kRegular, Role::Subtle));
    El editor_block = ui::Container<Msg>(ui::Column<Msg>{}
                                             .spacing(6)
                                             .push(std::move(chips))
                                             .push(chat_editor(data.chat_editor_text, enabled))
                                             .push(std::move(counter)))
                          .max_width(460);
    El preview =
        ui::Container<Msg>(sized_text(chat_preview_text(core), Step::Body14, kBold, Role::Muted))
            .max_width(500);
    El body =
        ui::Container<Msg>(ui::Column<Msg>{}
                               .spacing(8)
                               .push(std::move(editor_block))
                               .push(sized_text("Preview", Step::Body12, kRegular, Role::Subtle))
                               .push(std::move(preview)))
            .width(ui::Length::fill())
            .padding(ui::Padding::symmetric(8, 12));
    std::vector<El> rows;
    // The heading row has no control, because the editor needs more room than the end of a row
    // gives; it follows as a row of its own.
    rows.push_back(row("Chat Notification", std::nullopt, ds::Accent::Lime, ds::Icon::Chat));
    rows.push_back(std::move(body));
    return ds::section_card<Msg>(std::move(rows),
                                 "Chat message that appears when a vote was made.");
}

// ---- 9. Appearance ------------------------------------------------------------------------

El theme_picker(domain::Theme current) {
    // The table's order is the order of the options shown. Labels and messages are filled from it
    // in one loop, since settings_pick_list pairs them by index.
    constexpr std::array themes = {std::pair{domain::Theme::System, "System"},
                                   std::pair{domain::Theme::Dark, "Dark"},
                                   std::pair{domain::Theme::Light, "Light"}};
    std::vector<std::string> labels;
    std::vector<Msg> messages;
    std::optional<std::size_t> selected;
    for (const auto& [theme, label] : themes) {
        if (theme == current) {
            // Read before the label is appended, so the size equals the index this entry is about
            // to get: for Light two labels are already there, and selected becomes 2. If no entry
            // matches, nothing is selected.
            selected = labels.size();
        }
        labels.emplace_back(label);
        messages.push_back(to_core(
            core::msg::SettingChanged{.change = core::setting_change::Theme{.theme = theme}}));
    }
    return settings_pick_list(std::move(labels), selected, std::move(messages), "Theme");
}

// The argument is the value the switch asks for. What the switch shows comes from
// core.settings.reduce_motion, so the display follows the core's setting and not the click itself.
Msg reduce_motion_message(bool on) {
    return to_core(
        core::msg::SettingChanged{.change = core::setting_change::ReduceMotion{.enabled = on}});
}

El appearance_card(const core::CoreState& core) {
    std::vector<El> rows;
    rows.push_back(
        row("Theme", theme_picker(core.settings.theme), ds::Accent::Lavender, ds::Icon::Palette));
    // The handler sits behind a shared pointer to a const function, so copies of the switch's
    // options share one function object.
    rows.push_back(row(
        "Reduce Motion",
        ds::toggle_switch<Msg>(
            {.a11y_label = "Reduce Motion",
             .on_toggle = std::make_shared<const std::function<Msg(bool)>>(reduce_motion_message),
             .value = core.settings.reduce_motion,
             .size = 1,
             .accent = ds::Accent::Lime}),
        ds::Accent::Yellow, ds::Icon::Bolt));
    return ds::section_card<Msg>(std::move(rows),
                                 "System is based on your OS appearance settings.");
}

}  // namespace

// The comparison is exact and case-sensitive: "Partner" with a capital, an unknown type and an
// empty one all get the last text. The views refer to string literals and therefore never dangle.
std::string_view broadcaster_type_text(std::string_view broadcaster_type) {
    if (broadcaster_type == "partner") {
        return "Twitch Partner";
    }
    if (broadcaster_type == "affiliate") {
        return "Twitch Affiliate";
    }
    return "Non Affiliate / Partner";
}

// A loaded profile wins over a recorded failure, so the name stays on show even if both are set.
std::string profile_line(const core::CoreState& core) {
    if (core.twitch_profile) {
        return core.twitch_profile->display_name;
    }
    // A profile failure ends the loading text at once. A failed app configuration ends it only if
    // there is also no client id and no profile request running: with a client id at hand the line
    // still says "Loading profile…".
    const bool loading = !core.twitch_profile_failure &&
                         (core.app_client_id || !core.app_config_failure || core.profile_loading);
    return loading ? "Loading profile\u2026" : "Profile not loaded";
}

// Counting scalar values instead of bytes keeps the number close to what the user typed: a
// precomposed "é" takes two bytes in UTF-8 but counts as one. The count is not capped, so a text
// that is too long shows a number above the limit.
std::string chat_counter_text(std::string_view editor_text) {
    return std::to_string(count_scalars(editor_text)) + "/" +
           std::to_string(core::chat_message_max_chars) + " character(s)";
}

// The samples are fixed, so the preview looks the same whatever effects or voters exist: a message
// that uses all three placeholders shows "Super Low", "Lazy Llama" and "50".
std::string chat_preview_text(const core::CoreState& core) {
    static constexpr std::array<domain::PlaceholderValue, 3> samples = {
        domain::PlaceholderValue{"fxName", "Super Low"},
        domain::PlaceholderValue{"voterName", "Lazy Llama"},
        domain::PlaceholderValue{"bits", "50"}};
    return domain::expand_placeholders(core.chat_message_editor.text, samples);
}

// The order of the calls is the order of the cards from top to bottom and matches the section
// numbers used above, with the four audio sections as 4 to 7. Of those, just the microphone and
// the main output take the latency info.
El settings_page(const core::CoreState& core, const ViewData& data) {
    return El(ui::Column<Msg>{}
                  .spacing(16)
                  .push(account_card(core, data))
                  .push(extension_card(core))
                  .push(updates_card(core))
                  .push(microphone_section(core, data.latency))
                  .push(main_output_section(core, data.latency))
                  .push(preview_output_section(core))
                  .push(activation_sound_section(core))
                  .push(chat_card(core, data))
                  .push(appearance_card(core)));
}

}  // namespace qm::screens::detail
