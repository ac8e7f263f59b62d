#include <QGuiApplication>

#include <quillmarsh/ui-testing/qt_application.hpp>

namespace qm::ui::testing {

void ensure_qt_application() {
    if (QGuiApplication::instance() != nullptr) {
        return;
    }
    static int argc = 1;
    static char name[] = "ui-testing";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept for the life of the process: tests and their fixtures come and go around it.
    static QGuiApplication* const application = new QGuiApplication(argc, argv);
    (void)application;
}

}  // namespace qm::ui::testing
