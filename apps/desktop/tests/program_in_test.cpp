/*
 * Runs the desktop program inside a test process, with a simulated window driven in step with real
 * time. start() prepares folders, log and fonts, wires the services, boots the app and puts the
 * simulator on top. From then on the loop moves only inside turn(), which run_for, run_until,
 * click and retype call, so nothing on it advances while a test blocks elsewhere. close() tears
 * the layers down from the window to the services.
 */
#include "program_in_test.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/platform/app_paths.hpp>
#include <quillmarsh/platform/logging.hpp>
#include <quillmarsh/shell/desktop_main.hpp>
#include <quillmarsh/shell/shutdown.hpp>
#include <quillmarsh/shell/wiring.hpp>
#include <quillmarsh/testing/system_library_leaks.hpp>
#include <quillmarsh/ui/qt/application.hpp>

#if defined(QM_SANITIZED)
// LeakSanitizer looks this hook up by its exact name, hence the C linkage and the sanitized-build
// guard.
extern "C" const char* __lsan_default_suppressions() {
    return qm::testing::system_library_leak_suppressions;
}
#endif

namespace qm::e2e {
namespace {

namespace fs = std::filesystem;

// As the program does once per run: the log (once per process) and the fonts.
void prepare_process(const platform::AppPaths& paths) {
    // Static, so a second start in the same process keeps the first log; if opening it failed, the
    // next start tries again.
    static std::optional<platform::LogWriterGuard> log;
    if (!log) {
        if (auto guard = platform::init_logging(paths.logs_dir)) {
            log.emplace(std::move(*guard));
        }
    }
    ui::ensure_gui_application();
    ds::register_embedded_fonts();
}

}  // namespace

std::expected<std::unique_ptr<ProgramInTest>, std::string> ProgramInTest::start(
    const std::string& twitch_url, std::optional<ui::Size> window) {
    const auto paths = platform::resolve_app_paths();
    if (!paths) {
        return std::unexpected("no home directory");
    }
    for (const fs::path* dir :
         {&paths->config_dir, &paths->data_dir, &paths->cache_dir, &paths->logs_dir}) {
        std::error_code error;
        fs::create_directories(*dir, error);
        // A folder that already exists sets no error, so a restart on the same folders passes.
        if (error) {
            return std::unexpected("cannot create " + dir->string() + ": " + error.message());
        }
    }
    prepare_process(*paths);
    auto ports = shell::wire(*paths, nullptr,
                             {.twitch_identity_url = twitch_url, .twitch_helix_url = twitch_url});
    if (!ports) {
        return std::unexpected(ports.error().text);
    }
    std::unique_ptr<ProgramInTest> program(new ProgramInTest());
    // The ports move into the program before boot, which is given them in the place where they
    // stay until close().
    program->ports_.emplace(std::move(*ports));
    auto [app, boot] = shell::App::boot(*program->ports_);
    program->app_ = std::move(app);
    const ui::RunSettings run = shell::desktop_run_settings();
    program->window_ = std::make_unique<ui::testing::AppSimulator<shell::App>>(
        *program->app_,
        ui::testing::SimulatorSettings{.window = window.value_or(run.window.size),
                                       .text = run.text,
                                       .theme = program->app_->theme()},
        std::move(boot));
    // Taken last, so the first turn does not count the time spent booting.
    program->last_turn_ = std::chrono::steady_clock::now();
    return program;
}

ProgramInTest::~ProgramInTest() {
    if (app_) {
        close();
    }
}

void ProgramInTest::turn() {
    auto& loop = *window_;
    const auto now = std::chrono::steady_clock::now();
    // The loop's clock catches up with real time in one step: after a test has blocked for 200 ms,
    // the next turn advances it by 200 ms.
    loop.clock().advance(std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_turn_));
    last_turn_ = now;
    loop.settle();
    if (loop.window().frame_due(loop.now())) {
        loop.window().frame(loop.now());
        loop.settle();
    }
    // Until a task of another thread finishes, or the next timer is nearly due.
    loop.clock().wait_for_wake(5ms);
}

void ProgramInTest::run_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        turn();
    }
}

bool ProgramInTest::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the time limit, so one that comes true during the last,
    // overrunning turn still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        turn();
    }
    return true;
}

bool ProgramInTest::click(const ui::testing::Target& target) {
    turn();
    // As a streamer does: the page is scrolled until the target is in the window. Its edges
    // are kept clear of the window's, where a half-hidden control may sit under the border.
    const ui::Size size = window_->window().size();
    constexpr float margin = 8.0f;
    for (int scrolls = 0; scrolls < 40; ++scrolls) {
        const auto found = window_->find(target);
        if (!found) {
            return false;
        }
        // Only the height of the centre decides: in a window 1200 high, a centre at 1195 lies past
        // 1192 and scrolls one line down, one at 5 scrolls up. The target is looked up afresh each
        // round because scrolling moves it.
        const ui::Point centre = found->bounds.center();
        float lines = 0.0f;
        if (centre.y < margin) {
            lines = -1.0f;
        } else if (centre.y > size.height - margin) {
            lines = 1.0f;
        }
        if (lines == 0.0f) {
            return window_->click(target);
        }
        if (!window_->scroll(ui::testing::by_id("a11y:Page"), {0.0f, lines})) {
            return false;
        }
        turn();
    }
    return false;
}

bool ProgramInTest::retype(const ui::testing::Target& field, const std::string& text) {
    if (!click(field)) {
        return false;
    }
    // Control+A selects the old text, so typing replaces it rather than adding to it.
    window_->press(ui::Key{std::string("a")}, {.control = true});
    window_->type(text);
    turn();
    return true;
}

bool ProgramInTest::close() {
    window_->send({ui::Event(ui::window::Event(ui::window::CloseRequested{}))});
    // The wait needs the window, so it comes before the teardown, which goes ahead even when the
    // loop did not stop in time.
    const bool stopped = run_until([&] { return window_->clock().quit_requested(); }, 10s);
    // As the program: the loop goes, then the run's end, then the app and the services.
    window_.reset();
    // Needs the app still alive. Once app_ is empty, the destructor does not close a second time.
    shell::finish_gui_run(*app_);
    app_.reset();
    ports_.reset();
    return stopped;
}

std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ignored)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Linux keeps at most 15 characters of a thread's name, which "Thread (pooled)" just
        // fills.
        if (name != "Thread (pooled)" && name != "gdbus" && name != "gmain" &&
            name != "log-writer") {
            names.push_back(name);
        }
    }
    // Callers compare two lists with set_difference, which needs sorted input. Repeated names are
    // kept, so a third thread of a name seen twice before still shows.
    std::ranges::sort(names);
    return names;
}

}  // namespace qm::e2e
