/*
 * Sets up the fonts, window, scheduler, worker pool and loop, then hands control to Qt's event
 * loop and returns its exit code. The objects live on this function's stack, so they last as long
 * as the event loop runs.
 */
#include <QGuiApplication>
#include <cstdio>
#include <string>

#include <quillmarsh/ui/qt/fonts.hpp>
#include <quillmarsh/ui/qt/run.hpp>
#include <quillmarsh/ui/qt/scheduler.hpp>
#include <quillmarsh/ui/runtime/executor.hpp>
#include <quillmarsh/ui/runtime/loop.hpp>

namespace qm::ui {

int run_application(Program program, RunSettings settings, Task initial) {
    for (const auto file : settings.fonts) {
        // Text falls back to another family; the program still runs.
        if (auto registered = register_font(file); !registered) {
            std::fprintf(stderr, "ui: a font was not registered: %s\n",
                         std::string(to_string(registered.error())).c_str());
        }
    }
    HostWindow window(std::move(settings.window));
    window.renderer().set_text_defaults(std::move(settings.text));
    if (!settings.icon_path.empty()) {
        window.set_icon(settings.icon_path);
    }
    QtScheduler scheduler;
    ThreadPool pool(settings.worker_threads);
    // Locals are destroyed in reverse order, so the loop goes before the pool, scheduler and
    // window it was given.
    Loop loop(std::move(program), window, scheduler, pool);
    window.show();
    loop.start(std::move(initial));
    return QGuiApplication::exec();
}

}  // namespace qm::ui
