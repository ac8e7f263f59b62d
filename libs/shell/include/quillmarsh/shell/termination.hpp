#pragma once

// SIGTERM and SIGINT (the session ending, Ctrl+C in a terminal) close the program the way the
// window's close button does: the next engine tick ends the GUI run, and the orderly shutdown
// follows. The handler only sets a flag.
//
//     install_termination_handler();            // once, in run_desktop
//     if (termination_requested()) { ... }       // [any thread]
namespace qm::shell {

void install_termination_handler();
bool termination_requested() noexcept;

}  // namespace qm::shell
