#include <QGuiApplication>
#include <memory>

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
    // Kept until the process ends (tests and their fixtures come and go around it), then
    // destroyed before Qt's own globals, which were set up before it.
    static const std::unique_ptr<QGuiApplication> application =
        std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace qm::ui::testing
