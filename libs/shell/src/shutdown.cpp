#include <quillmarsh/desktop-core/core_update.hpp>
#include <quillmarsh/platform/logging.hpp>
#include <quillmarsh/shell/command_runner.hpp>
#include <quillmarsh/shell/shutdown.hpp>
#include <quillmarsh/shell/wiring.hpp>

namespace qm::shell {

bool finish_gui_run(App& app, std::chrono::milliseconds bound) {
    // Queued before the writers are drained; its task is not needed, the write runs regardless.
    for (core::CoreCommand& command : core::core_shutdown(app.core)) {
        (void)run_command(std::move(command), app.ports, app.shell);
    }
    app.ports.runtime->stop();
    if (!app.ports.writers->drain(bound)) {
        QM_LOG(platform::LogLevel::Warn, production_log_target,
               "a background write did not finish in time");
        return false;
    }
    return true;
}

}  // namespace qm::shell
