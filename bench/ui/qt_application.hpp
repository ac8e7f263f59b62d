#pragma once

#include <QGuiApplication>

namespace qm::ui::bench {

// One headless Qt application for the whole benchmark program.
inline void ensure_application() {
    static int argc = 1;
    static char name[] = "bench_ui";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

}  // namespace qm::ui::bench
