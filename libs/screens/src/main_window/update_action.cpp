/*
 * Turns the updater state into what the window shows for it: a button while an update can be
 * downloaded or installed, a progress row while it downloads. The two builders answer to different
 * alternatives of the same variant, so for a given state at most one of them returns an element.
 * download_percent supplies the one number behind both the row's bar and its text. round_dot
 * stands apart from the updater and draws a themed circle.
 */
#include <algorithm>
#include <string>
#include <utility>

#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/panel_styles.hpp>
#include <quillmarsh/design-system/styles.hpp>
#include <quillmarsh/screens/main_window/update_action.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

#include "main_window/view_parts.hpp"

namespace qm::screens {

using namespace detail;

std::optional<std::uint32_t> download_percent(std::uint64_t done,
                                              std::optional<std::uint64_t> total) {
    // An unknown or zero total has no share to show, and the check keeps the division below from
    // dividing by zero.
    if (!total || *total == 0) {
        return std::nullopt;
    }
    // Capping done at the total holds the result within 0 to 100, and 128 bits keep the
    // multiplication by 100 from overflowing. The division rounds down: 2 of 3 bytes give 66, and
    // 100 appears only once done reaches the total.
    const unsigned __int128 limited = std::min(done, *total);
    return static_cast<std::uint32_t>(limited * 100 / *total);
}

std::optional<ui::ElementOf<ViewMessage>> update_action_button(const core::UpdaterState& updater,
                                                               std::string_view context) {
    std::string label;
    std::optional<ViewMessage> message;
    if (const auto* available = std::get_if<core::updater_state::Available>(&updater)) {
        label = "Start download " + available->info.version;
        message =
            to_core(core::msg::UpdaterAction{.action = core::updater_action::StartDownload{}});
    } else if (const auto* ready = std::get_if<core::updater_state::ReadyToInstall>(&updater)) {
        label = "Quit and install " + ready->info.version;
        message = to_core(core::msg::UpdaterAction{.action = core::updater_action::Install{}});
    } else {
        return std::nullopt;
    }
    // With the context "sidebar" the second text reads "Start download 1.2.0 (sidebar)", which
    // tells apart two buttons for the same action.
    auto spec = ds::ButtonSpec<Msg>::make(label, label + " (" + std::string(context) + ")");
    spec.message = std::move(message);
    spec.size = 1;
    spec.kind = ds::ControlKind::Solid;
    spec.accent = ds::Accent::Lime;
    return ds::button(std::move(spec));
}

std::optional<ui::ElementOf<ViewMessage>> update_download_progress(
    const core::UpdaterState& updater) {
    const auto* downloading = std::get_if<core::updater_state::Downloading>(&updater);
    if (!downloading) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> percent =
        download_percent(downloading->downloaded, downloading->total);
    if (!percent) {
        // Without a usable total there is no percentage, so the text stands alone and no bar is
        // drawn.
        return El(sized_text("Downloading\u2026", Step::Body12, kRegular, Role::Subtle));
    }
    // The bar moves in whole percent steps, together with the text.
    const auto done = static_cast<std::uint16_t>(*percent);
    // Cannot wrap below zero, since download_percent gives at most 100.
    const auto left = static_cast<std::uint16_t>(100 - *percent);
    ui::Row<Msg> track;
    // The two parts share the width in the ratio of done to left, 37 to 63 at 37 %. A part of zero
    // is left out, so 0 % has just the empty space and 100 % just the bar.
    if (done > 0) {
        track = rebuilt(std::move(track).push(
            ui::Container(ui::Space(ui::Length::fill(), ui::Length::fixed(9)))
                .width(ui::Length::fill_portion(done))
                .style([](const ui::Style& s) {
                    const auto bar = ds::progress_bar_style(theme_of(s), ds::Accent::Blue, true);
                    return ui::ContainerStyle{.background = bar.bar,
                                              .radius = ui::Radius::all(999)};
                })));
    }
    if (left > 0) {
        track = rebuilt(
            std::move(track).push(ui::Space(ui::Length::fill_portion(left), ui::Length::fixed(9))));
    }
    auto bar =
        ui::Container<Msg>(std::move(track))
            .width(ui::Length::fill())
            .height(ui::Length::fixed(9))
            .style([](const ui::Style& s) {
                const auto look = ds::progress_bar_style(theme_of(s), ds::Accent::Blue, true);
                return ui::ContainerStyle{.background = look.track, .radius = ui::Radius::all(999)};
            });
    // The padding is as wide as the border, which gives the outline room of its own around the 9
    // px track.
    auto outlined = ui::Container<Msg>(std::move(bar))
                        .width(ui::Length::fill())
                        .padding(ui::Padding::all(2.5f))
                        .style([](const ui::Style& s) {
                            return ui::ContainerStyle{
                                .border = {ds::Palette::for_theme(s.theme.dark).ink, 2.5f},
                                .radius = ui::Radius::all(999)};
                        });
    return El(ui::Row<Msg>{}
                  .spacing(8)
                  .align(ui::Alignment::Center)
                  .push(std::move(outlined))
                  .push(sized_text(std::to_string(*percent) + " %", Step::Body12, kRegular,
                                   Role::Subtle)));
}

ui::ElementOf<ui::NoMessage> round_dot(float diameter, float border_width,
                                       std::function<ds::Rgba8(ds::UiTheme)> fill) {
    // The fill function is kept in the style closure and passed on with the theme of that call, so
    // the dot's colour can follow a theme change.
    return ui::Container(ui::Space(ui::Length::fixed(diameter), ui::Length::fixed(diameter)))
        .width(ui::Length::fixed(diameter))
        .height(ui::Length::fixed(diameter))
        .style([fill = std::move(fill), diameter, border_width](const ui::Style& s) {
            return ds::round_dot_style(theme_of(s), fill, border_width, diameter);
        });
}

}  // namespace qm::screens
