#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/desktop-core/updater.hpp>
#include <quillmarsh/screens/main_window/view_data.hpp>
#include <quillmarsh/ui/core/widget.hpp>

// The next step of an update, shared by the update dialog and the settings page: the button that
// starts the download or installs it, the download's progress, and the header's round dots.
//
//     if (auto b = screens::update_action_button(core.updater.state, "dialog")) row.push(*b);
//     if (auto p = screens::update_download_progress(core.updater.state)) column.push(*p);
namespace qm::screens {

// Whole percent of a download, rounded down, with the bytes done limited to the total; none
// without a total above 0. Computed in 128 bits, so no size overflows.
std::optional<std::uint32_t> download_percent(std::uint64_t done,
                                              std::optional<std::uint64_t> total);

// "Start download v" for an available update, "Quit and install v" for a downloaded one, else
// none. The accessibility label adds the place in parentheses ("… (dialog)"), so two buttons
// on screen at once keep different ids.
std::optional<ui::ElementOf<ViewMessage>> update_action_button(const core::UpdaterState& updater,
                                                               std::string_view context);

// While downloading: the outlined bar with "p %", or "Downloading…" without a known total; else
// none.
std::optional<ui::ElementOf<ViewMessage>> update_download_progress(
    const core::UpdaterState& updater);

// A circle `diameter` wide in the colour `fill` gives for the theme, bordered in the theme's
// outline (ink for bright fills).
ui::ElementOf<ui::NoMessage> round_dot(float diameter, float border_width,
                                       std::function<ds::Rgba8(ds::UiTheme)> fill);

}  // namespace qm::screens
