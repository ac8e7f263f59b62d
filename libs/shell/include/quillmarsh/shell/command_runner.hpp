#pragma once

#include <string_view>

#include <quillmarsh/desktop-core/commands.hpp>
#include <quillmarsh/shell/ports.hpp>
#include <quillmarsh/shell/shell_state.hpp>
#include <quillmarsh/ui/runtime/task.hpp>

// Carries out the core's commands: each one's immediate effect on the shell's state (audio
// commands, the ID-token cell, the realtime parameters, links, the abort handles of the sign-in
// and of the delayed tick) and at most one task that runs the port call on the asynchronous
// runtime and reports back only through the message it yields. Runs on the GUI thread and never
// waits for I/O.
//
//     for (core::CoreCommand& c : core::core_update(app.core, std::move(m), now)) {
//         tasks.push_back(run_command(std::move(c), app.ports, app.shell));
//     }
namespace qm::shell {

inline constexpr std::string_view adapter_log_target = "quillmarsh_desktop::adapter";
inline constexpr std::string_view could_not_open_link_toast = "Could not open the link";
// Why a settings save is refused after the start-up load could not read the settings.
inline constexpr std::string_view settings_not_read_error =
    "the settings were not read at start-up; saving would replace them";

ui::Task run_command(core::CoreCommand command, const Ports& ports, ShellState& shell);

}  // namespace qm::shell
