#pragma once

namespace qm::ui::testing {

// Makes sure the process has a Qt GUI application, on the offscreen platform (no display
// needed) when it has to create one. It lives until the process ends.
void ensure_qt_application();

}  // namespace qm::ui::testing
