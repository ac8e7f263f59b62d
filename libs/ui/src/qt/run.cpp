#include <QGuiApplication>

#include <quillmarsh/ui/qt/run.hpp>
#include <quillmarsh/ui/qt/scheduler.hpp>
#include <quillmarsh/ui/runtime/executor.hpp>
#include <quillmarsh/ui/runtime/loop.hpp>

namespace qm::ui {

int run_application(Program program, RunSettings settings, Task initial) {
    HostWindow window(std::move(settings.window));
    if (!settings.icon_path.empty()) {
        window.set_icon(settings.icon_path);
    }
    QtScheduler scheduler;
    ThreadPool pool(settings.worker_threads);
    Loop loop(std::move(program), window, scheduler, pool);
    window.show();
    loop.start(std::move(initial));
    return QGuiApplication::exec();
}

}  // namespace qm::ui
