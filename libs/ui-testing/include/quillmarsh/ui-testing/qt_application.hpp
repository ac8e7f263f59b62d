#pragma once

namespace qm::ui::testing {

// Makes sure the process has a Qt GUI application, on the offscreen platform (no display
// needed) when it has to create one. It lives until the process ends.
//
//     ensure_qt_application();   // before anything measures text or builds a window
void ensure_qt_application();

}  // namespace qm::ui::testing
