#pragma once

#include <memory>

class QGuiApplication;

namespace qm::ui {

// Makes sure the process has a Qt GUI application, for programs that make none of their own
// (test programs, benchmarks): one is created on the offscreen platform, which needs no
// display, unless QT_QPA_PLATFORM names another. It lives until the process ends.
//
//     ensure_gui_application();   // before anything measures text or opens a window
void ensure_gui_application();

// The desktop program's Qt GUI application on the system's own platform (QT_QPA_PLATFORM may
// name another), for as long as this object lives. Made once, on the main thread, before any
// window; `argc` and `argv` must outlive it.
//
//     int main(int argc, char** argv) { ui::GuiApplication gui(argc, argv); ... }
class GuiApplication {
  public:
    GuiApplication(int& argc, char** argv);
    ~GuiApplication();
    GuiApplication(const GuiApplication&) = delete;
    GuiApplication& operator=(const GuiApplication&) = delete;

  private:
    std::unique_ptr<QGuiApplication> application_;
};

}  // namespace qm::ui
