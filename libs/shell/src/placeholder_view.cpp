/*
 * Builds two simple pages: a blank one that fills the window, and a centred column with the window
 * title above the realtime link's status.
 */
#include "placeholder_view.hpp"

#include <string>

#include <quillmarsh/shell/app.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::shell {

ui::ElementOf<Message> empty_view() {
    return ui::Container<Message>(
        ui::ElementOf<Message>(ui::Space(ui::Length::fill(), ui::Length::fill())));
}

ui::ElementOf<Message> placeholder_view(const core::CoreState& core, const ShellState& shell) {
    (void)core;
    std::vector<ui::ElementOf<Message>> lines;
    lines.emplace_back(ui::Text(std::string(window_title)).size(30));
    // The text comes from status_name, so a connected link reads "Connection Connected".
    lines.emplace_back(
        ui::Text("Connection " + std::string(status_name(shell.realtime_status))).size(14));
    return ui::Container<Message>(
               ui::ElementOf<Message>(ui::Column<Message>(std::move(lines)).spacing(8)))
        .center_x(ui::Length::fill())
        .center_y(ui::Length::fill());
}

}  // namespace qm::shell
