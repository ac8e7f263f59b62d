/*
 * Starts the desktop program and turns its outcome into an exit code. The order is fixed by what
 * each step needs: the directories come before the log that is written into them, and the
 * single-instance claim comes before the ports are wired, so a second launch hands over its
 * arguments and returns 0 early. Missing paths, directories or ports end the start with 1, while a
 * missing log or lock is only reported.
 */
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/platform/app_paths.hpp>
#include <quillmarsh/platform/logging.hpp>
#include <quillmarsh/platform/single_instance.hpp>
#include <quillmarsh/shell/app.hpp>
#include <quillmarsh/shell/desktop_main.hpp>
#include <quillmarsh/shell/shutdown.hpp>
#include <quillmarsh/shell/termination.hpp>
#include <quillmarsh/shell/wiring.hpp>
#include <quillmarsh/ui/qt/application.hpp>
#include <quillmarsh/ui/qt/run.hpp>

namespace qm::shell {
namespace {

using platform::LogLevel;

void say(const std::string& text) {
    std::fprintf(stderr, "quillmarsh-desktop: %s\n", text.c_str());
}

// A string_view need not end in a null, hence the copy for getenv. A variable set to nothing gives
// an empty string, not nullopt.
std::optional<std::string> process_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Returns nullopt on success and otherwise the text of the first failure. A directory that already
// exists is no error.
std::optional<std::string> create_directories(const platform::AppPaths& paths) {
    for (const auto* dir :
         {&paths.config_dir, &paths.data_dir, &paths.cache_dir, &paths.logs_dir}) {
        std::error_code error;
        std::filesystem::create_directories(*dir, error);
        if (error) {
            return error.message();
        }
    }
    return std::nullopt;
}

// The GUI run; its App (and with it every port) is released before this returns.
int run_gui(int& argc, char** argv, Ports ports) {
    // Declared first, so the toolkit is still there when the App is released below.
    ui::GuiApplication gui(argc, argv);
    auto [app, boot] = App::boot(ports);
    const int qt_code =
        ui::run_application(ui::program_of(*app), desktop_run_settings(), std::move(boot));
    // Needs the App alive, so it comes before the reset.
    finish_gui_run(*app);
    app.reset();
    if (qt_code != 0) {
        QM_LOG(LogLevel::Error, production_log_target, "the UI stopped",
               {"error", "the event loop ended with code " + std::to_string(qt_code)});
        return 1;
    }
    return 0;
}

}  // namespace

ui::RunSettings desktop_run_settings() {
    ui::RunSettings settings;
    // The smallest size equals the starting size, so the window can grow but not shrink below it.
    settings.window = {.title = std::string(window_title),
                       .size = {window_width, window_height},
                       .min_size = {window_width, window_height}};
    for (std::span<const std::byte> file : ds::embedded_font_files()) {
        settings.fonts.push_back(file);
    }
    settings.text.font.family = std::string(ds::kBodyFamily);
    settings.text.size_px = 16.0f;
    return settings;
}

int run_desktop(int argc, char** argv) {
    const auto paths = platform::resolve_app_paths();
    if (!paths) {
        say("no home directory");
        return 1;
    }
    if (auto failure = create_directories(*paths)) {
        say("cannot create the app directories: " + *failure);
        return 1;
    }
    // Declared at function level so that the guard outlives the whole GUI run.
    std::optional<platform::LogWriterGuard> log_guard;
    if (auto logging = platform::init_logging(paths->logs_dir); logging) {
        log_guard.emplace(std::move(*logging));
    } else {
        say("logging disabled: " + logging.error().message());
    }

    // Copied before the GUI application gets argc by reference and can change the arguments.
    const std::vector<std::string> args(argv, argv + argc);
    std::unique_ptr<platform::SingleInstanceLock> lock;
    const auto socket = platform::instance_socket_path(process_env, *paths);
    // An error lets the run continue with an empty lock, and a running instance that took over the
    // arguments ends this one.
    if (auto claim = platform::acquire_single_instance(socket, args); !claim) {
        QM_LOG(LogLevel::Warn, production_log_target,
               "single-instance lock unavailable; continuing", {"error", claim.error().message()});
    } else if (std::holds_alternative<platform::InstanceHandedOver>(*claim)) {
        return 0;
    } else {
        lock = std::move(std::get<platform::InstanceAcquired>(*claim).lock);
    }

    // From here a termination request is noted and engine_tick answers it with an orderly exit.
    install_termination_handler();
    auto ports = wire(*paths, std::move(lock));
    if (!ports) {
        QM_LOG(LogLevel::Error, production_log_target, "startup failed",
               {"error", ports.error().text});
        say(ports.error().text);
        return 1;
    }
    return run_gui(argc, argv, std::move(*ports));
}

}  // namespace qm::shell
