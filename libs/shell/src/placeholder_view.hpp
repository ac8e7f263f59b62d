#pragma once

#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/shell/messages.hpp>
#include <quillmarsh/shell/shell_state.hpp>
#include <quillmarsh/ui/core/widget.hpp>

namespace qm::shell {

// What the window shows before the start-up data arrived: nothing.
ui::ElementOf<Message> empty_view();

// The page the window shows until the screens exist: the program's name and the realtime
// link's state, centred.
ui::ElementOf<Message> placeholder_view(const core::CoreState& core, const ShellState& shell);

}  // namespace qm::shell
