#pragma once

#include <quillmarsh/ui/qt/run.hpp>

// The desktop program from start to end: directories, logging, the single-instance guard, the
// wiring, the GUI run and the ordered shutdown. Returns the process's exit code: 0 after a
// normal end or when a running instance took over; 1 when start-up failed or the GUI run
// failed. What fails before logging exists goes to standard error, prefixed "quillmarsh-desktop: ".
//
//     int main(int argc, char** argv) { return qm::shell::run_desktop(argc, argv); }
namespace qm::shell {

int run_desktop(int argc, char** argv);

// The GUI run's window, fonts and text: what the program shows, and what a test that drives the
// program's view must lay it out with.
ui::RunSettings desktop_run_settings();

}  // namespace qm::shell
