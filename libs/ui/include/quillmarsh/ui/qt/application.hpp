#pragma once

namespace qm::ui {

// Makes sure the process has a Qt GUI application, for programs that make none of their own
// (test programs, benchmarks): one is created on the offscreen platform, which needs no
// display, unless QT_QPA_PLATFORM names another. It lives until the process ends.
//
//     ensure_gui_application();   // before anything measures text or opens a window
void ensure_gui_application();

}  // namespace qm::ui
