#pragma once

#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/screens/main_window/view_data.hpp>
#include <quillmarsh/shell/messages.hpp>
#include <quillmarsh/shell/shell_state.hpp>
#include <quillmarsh/ui/core/widget.hpp>

namespace qm::shell {

// What the window shows before the start-up data arrived: nothing.
ui::ElementOf<Message> empty_view();

// The main window at the size the toolkit gives it, its messages turned into the program's.
// The element reads `core` and `shell` when it is laid out, so both must outlive it (they are
// the app's own state).
ui::ElementOf<Message> main_window_view(const core::CoreState& core, const ShellState& shell);

// The shell's part of what the main window shows, borrowed from `shell` for one view pass.
screens::ViewData view_data(const ShellState& shell);

// A message of the main window as the program's: core messages in a fresh box of their own.
Message program_message(const screens::ViewMessage& message);

}  // namespace qm::shell
