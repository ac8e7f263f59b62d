/*
 * Lays the removal, update and sign-in dialogs over a tree that the caller hands in. Each layer
 * decides from the core state whether its dialog is open; removal and update also ask the motion
 * state whether a closing animation is still running. The base is moved either into a dialog, as
 * its underlay, or into the pass-through form, and the result replaces it. Buttons and close
 * gestures only publish messages, so a dialog goes away when a later build sees a changed state.
 */
#include "main_window/dialogs.hpp"

#include <string>
#include <utility>

#include <quillmarsh/components/modal_dialog.hpp>
#include <quillmarsh/design-system/brand.hpp>
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/mascot_image.hpp>
#include <quillmarsh/design-system/styles.hpp>
#include <quillmarsh/screens/main_window/update_action.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

namespace qm::screens::detail {

namespace {

// Label and accessibility name are separate because the same "Cancel" appears in several dialogs
// and needs a name that tells them apart, such as "Cancel update" and "Cancel login".
El dialog_button(std::string label, std::string a11y, Msg message, ds::Accent accent,
                 ds::ControlKind kind) {
    auto spec = ds::ButtonSpec<Msg>::make(std::move(label), std::move(a11y));
    spec.message = std::move(message);
    spec.accent = accent;
    spec.kind = kind;
    return ds::button(std::move(spec));
}

// Choice 1 keeps the effect and choice 0, sent by the Remove button, confirms the removal. The
// Cancel button and the dialog's close message both come from here, so they cannot drift apart.
Msg keep_effect() {
    return to_core(core::msg::ConfirmRemoveEffect{.choice = 1});
}

// Shared by the Cancel button and the dialog's close message, so both ways out count as dismissing
// the offered version.
Msg dismiss_update() {
    return to_core(core::msg::UpdaterAction{.action = core::updater_action::DismissDialog{}});
}

// Asks at compile time whether the current state's type has an `info.version`; states without one
// give null. A new state that carries the field is picked up without a change here. The pointer
// leads into `state`, so it holds only until that state is replaced.
const std::string* version_of(const core::UpdaterState& state) {
    return std::visit(
        [](const auto& s) -> const std::string* {
            if constexpr (requires { s.info.version; }) {
                return &s.info.version;
            } else {
                return nullptr;
            }
        },
        state);
}

// The version is passed beside the state because the two can differ: while the dialog closes, the
// state may no longer name a version and the caller supplies the remembered one.
El update_content(const std::string& version, const core::UpdaterState& state) {
    auto title = ui::Row<Msg>{}
                     .spacing(8)
                     .align(ui::Alignment::Center)
                     .push(ds::icon_text({.size_px = 24, .icon = ds::Icon::Download}))
                     .push(sized_text("Update Available", Step::Display18, kExtraBold, Role::Text));
    auto heading =
        ui::Row<Msg>{}
            .spacing(12)
            .align(ui::Alignment::Center)
            .push(ds::mascot_image({.size = 48, .tilt = -7, .kind = ds::kPlainVoiceMascot}))
            .push(ui::Column<Msg>{}
                      .spacing(2)
                      .push(std::move(title))
                      .push(sized_text("Fresh stickers, new tricks.", Step::Body12, kRegular,
                                       Role::Subtle)));

    ui::Column<Msg> column;
    column = rebuilt(std::move(column)
                         .spacing(12)
                         .width(ui::Length::fixed(400))
                         .push(std::move(heading))
                         .push(ds::separator(false))
                         .push(sized_text("Download the latest version (" + version +
                                              ") to get all features and improvements.",
                                          Step::Body14, kRegular, Role::Muted)));
    // Progress, the installing line and the action button each depend on the updater's state and
    // are added only when it calls for them. The dialog can therefore stay open while the update
    // moves from one state to the next.
    if (auto progress = update_download_progress(state)) {
        column = rebuilt(std::move(column).push(std::move(*progress)));
    }
    if (const auto* installing = std::get_if<core::updater_state::Installing>(&state)) {
        column = rebuilt(
            std::move(column).push(sized_text("Installing " + installing->info.version + "\u2026",
                                              Step::Body14, kRegular, Role::Muted)));
    }
    // The leading space takes the free width and pushes the buttons to the end of the row.
    auto buttons = ui::Row<Msg>{}
                       .spacing(8)
                       .push(ui::Space::with_width(ui::Length::fill()))
                       .push(dialog_button("Cancel", "Cancel update", dismiss_update(),
                                           ds::Accent::Neutral, ds::ControlKind::Plain));
    if (auto action = update_action_button(state, "dialog")) {
        buttons = rebuilt(std::move(buttons).push(std::move(*action)));
    }
    return El(std::move(column).push(
        ui::Container<Msg>(std::move(buttons)).padding({.top = 4}).width(ui::Length::fill())));
}

// Reached only while the streamer is not signed in, since sign_in_layer returns earlier otherwise.
// The signed-out state offers the login button; the remaining states show what is going on and a
// way to cancel.
El sign_in_content(const core::AuthState& auth) {
    // The negative spacing makes the mascots overlap by 14 px.
    auto mascots =
        ui::Row<Msg>{}
            .spacing(-14)
            .align(ui::Alignment::Center)
            .push(ds::mascot_image({.size = 64, .tilt = -8, .kind = 0, .sticker = true}))
            .push(ui::Container(
                      ds::mascot_image({.size = 96, .tilt = -7, .kind = ds::kPlainVoiceMascot}))
                      .id(ds::a11y_id("QuillMarsh logo")))
            .push(ds::mascot_image({.size = 64, .tilt = 8, .kind = 6, .sticker = true}));

    ui::Column<Msg> column;
    column =
        rebuilt(std::move(column)
                    .spacing(16)
                    .push(std::move(mascots))
                    .push(styled_text("Welcome to QuillMarsh!", ds::TextStyle::DrawerTitle,
                                      kExtraBold, Role::Text))
                    .push(sized_text("Log in to get started", Step::Body16, kRegular, Role::Text)));

    if (const auto* out = std::get_if<core::auth::SignedOut>(&auth)) {
        // A reason is optional, and its text may be empty as well. Both cases skip the line, so no
        // blank row is left between the greeting and the button.
        if (out->reason) {
            const std::string_view reason = core::sign_out_text(*out->reason);
            if (!reason.empty()) {
                column = rebuilt(std::move(column).push(
                    sized_text(std::string(reason), Step::Body14, kRegular, Role::Muted)));
            }
        }
        column = rebuilt(std::move(column).push(ds::brand_icon_button<Msg>(
            ds::Brand::Twitch, "Continue with Twitch", to_core(core::msg::StartLogin{}))));
    } else {
        // Waiting for the browser has its own text; any other state that gets here reads as
        // signing in.
        const bool waiting = std::holds_alternative<core::auth::WaitingForBrowser>(auth);
        column = rebuilt(
            std::move(column)
                .push(sized_text(waiting ? "Continue in your browser\u2026" : "Signing in\u2026",
                                 Step::Body14, kRegular, Role::Muted))
                .push(dialog_button("Cancel", "Cancel login", to_core(core::msg::CancelLogin{}),
                                    ds::Accent::Neutral, ds::ControlKind::Plain)));
    }
    return El(std::move(column).push(
        sized_text(std::string(kVersionText), Step::Body10, kRegular, Role::Subtle)));
}

}  // namespace

El pass_through(El base) {
    // Without a message the shortcut has nothing to publish, and the interactive flag leaves the
    // page underneath usable.
    return ds::with_key_shortcut<Msg>(
        std::move(base), El(ui::Space(ui::Length::shrink(), ui::Length::shrink())), std::nullopt,
        /*base_interactive=*/true);
}

El dialog_layer(std::string a11y_label, std::optional<Msg> on_close, El base, El content,
                float open_progress, bool closing) {
    return components::modal_dialog<Msg>({.a11y_label = std::move(a11y_label),
                                          .on_close = std::move(on_close),
                                          .underlay = std::move(base),
                                          .content = std::move(content),
                                          .progress = open_progress,
                                          .leaving = closing});
}

El remove_effect_dialog(El base, float open_progress, bool closing) {
    auto buttons = ui::Row<Msg>{}
                       .spacing(8)
                       .push(ui::Space::with_width(ui::Length::fill()))
                       .push(dialog_button("Cancel", "Cancel", keep_effect(), ds::Accent::Neutral,
                                           ds::ControlKind::Plain))
                       .push(dialog_button("Remove", "Remove",
                                           to_core(core::msg::ConfirmRemoveEffect{.choice = 0}),
                                           ds::Accent::Crimson, ds::ControlKind::Solid));
    El content =
        ui::Container<Msg>(
            ui::Column<Msg>{}
                .spacing(12)
                .push(sized_text("Remove this effect?", Step::Display16, kSemiBold, Role::Text))
                .push(sized_text("The effect and its settings are deleted for your "
                                 "channel.",
                                 Step::Body14, kRegular, Role::Muted))
                .push(ui::Space::with_height(ui::Length::fixed(4)))
                .push(std::move(buttons)))
            .width(ui::Length::fixed(360));
    // Closing the dialog without a choice sends the same message as Cancel, so the effect is
    // removed only by an explicit press on Remove.
    return dialog_layer("Remove effect", keep_effect(), std::move(base), std::move(content),
                        open_progress, closing);
}

// A waiting removal is tested before the closing flag. If a new one arrives while the dialog is
// still closing, it counts as open again, and since both branches read the same spring, it goes on
// from its present position without a jump.
El remove_effect_layer(El base, const core::CoreState& core, const motion::MotionState& motion) {
    if (core.pending_removal) {
        return remove_effect_dialog(std::move(base), motion.removal_dialog.position, false);
    }
    if (motion.removal_dialog_closing) {
        return remove_effect_dialog(std::move(base), motion.removal_dialog.position, true);
    }
    return pass_through(std::move(base));
}

std::optional<std::string> offered_update(const core::Updater& updater) {
    const std::string* version = version_of(updater.state);
    // A dismissal covers one version. With "3.1.0" dismissed, a state naming "3.1.0" offers
    // nothing, while one naming "3.2.0" opens the dialog again. States without a version offer
    // nothing either.
    if (!version || updater.dismissed_version == *version) {
        return std::nullopt;
    }
    // Returns a copy, so the result does not depend on the updater state that version_of points
    // into.
    return *version;
}

// A live offer comes first. Once it is gone, the motion state's remembered version keeps the
// dialog filled while it animates out; without that version there would be no text to show, so the
// layer passes the base through.
El update_dialog_layer(El base, const core::CoreState& core, const motion::MotionState& motion) {
    bool closing = false;
    std::optional<std::string> version = offered_update(core.updater);
    if (!version && motion.update_prompt_closing && motion.update_prompt_version) {
        version = motion.update_prompt_version;
        closing = true;
    }
    if (!version) {
        return pass_through(std::move(base));
    }
    return dialog_layer("Update Available", dismiss_update(), std::move(base),
                        update_content(*version, core.updater.state), motion.update_prompt.position,
                        closing);
}

El sign_in_layer(El base, const core::CoreState& core) {
    if (std::holds_alternative<core::auth::SignedIn>(core.auth)) {
        return pass_through(std::move(base));
    }
    // The missing close message is what makes the dialog stay: Escape and the scrim have nothing
    // to publish. Progress is fixed at 1, so it appears fully open at once, and it has no closing
    // phase: after sign-in the next build drops it.
    return dialog_layer("Log in", std::nullopt, std::move(base), sign_in_content(core.auth), 1.0f,
                        false);
}

}  // namespace qm::screens::detail
