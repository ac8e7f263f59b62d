#pragma once

#include <memory>

#include <quillmarsh/shell/app.hpp>
#include <quillmarsh/shell/ports.hpp>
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

// The end of a GUI run, once its loop has stopped: the core's last commands (a deferred settings
// save) are carried out, pending tasks end so nothing reaches a released port, the background
// writes are drained (bounded) and the app goes. `ports` is the wiring's own copy, released by
// the caller afterwards.
void finish_gui_run(std::unique_ptr<App> app, Ports& ports);

}  // namespace qm::shell
