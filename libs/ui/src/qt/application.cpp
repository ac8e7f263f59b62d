#include <QGuiApplication>
#include <memory>

#include <quillmarsh/ui/qt/application.hpp>

namespace qm::ui {

void ensure_gui_application() {
    if (QGuiApplication::instance() != nullptr) {
        return;
    }
    static int argc = 1;
    static char name[] = "quillmarsh";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Destroyed at exit, before Qt's own globals, which were set up before it.
    static const std::unique_ptr<QGuiApplication> application =
        std::make_unique<QGuiApplication>(argc, argv);
}

GuiApplication::GuiApplication(int& argc, char** argv)
    : application_(std::make_unique<QGuiApplication>(argc, argv)) {}

GuiApplication::~GuiApplication() = default;

}  // namespace qm::ui
