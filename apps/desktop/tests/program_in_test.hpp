#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/shell/app.hpp>
#include <quillmarsh/shell/ports.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

// The desktop program inside the test process, started as the program starts (its folders from
// QUILLMARSH_CONFIG_DIR, its log, the production wiring with every real service, pointed by the
// process's environment at the rig) but with its window on the toolkit's simulator: the view is
// the program's own, laid out with its fonts, and the test clicks it by text or "a11y" id while
// real time passes for its loop. Closing the window ends the run as the program ends it.
//
//     auto program = ProgramInTest::start(twitch_url).value();
//     ASSERT_TRUE(program->run_until([&] { return program->shows(by_text("Welcome")); }));
//     ASSERT_TRUE(program->click(by_id("a11y:Continue with Twitch")));
//     EXPECT_TRUE(program->close());
namespace qm::e2e {

using namespace std::chrono_literals;

class ProgramInTest {
  public:
    // `twitch_url`: where Twitch's identity and Helix services answer (the program always talks
    // to Twitch itself; only its wiring names another address).
    // `window`: the window's size (none: the program's own first size).
    static std::expected<std::unique_ptr<ProgramInTest>, std::string> start(
        const std::string& twitch_url, std::optional<ui::Size> window = std::nullopt);
    ~ProgramInTest();
    ProgramInTest(const ProgramInTest&) = delete;
    ProgramInTest& operator=(const ProgramInTest&) = delete;

    shell::App& app() { return *app_; }
    ui::testing::Driver& window() { return *window_; }

    // Lets `span` of real time pass for the loop: what is due runs, frames are drawn.
    void run_for(std::chrono::milliseconds span);
    // Runs until `done` holds, at most `limit`; whether it came to hold.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s);
    bool shows(const ui::testing::Target& target) { return window_->exists(target); }
    // The page is scrolled until the target is in the window, then clicked.
    bool click(const ui::testing::Target& target);
    // A text field's whole text replaced by typing, as a streamer would.
    bool retype(const ui::testing::Target& field, const std::string& text);

    // The window's close button, then the end of the run: the loop stops, the last settings save
    // and background writes finish, every service is released. Whether the loop stopped.
    bool close();

  private:
    ProgramInTest() = default;
    void turn();

    // Released as a whole, fields in the reverse order of their making, as the program does.
    std::optional<shell::Ports> ports_;
    std::unique_ptr<shell::App> app_;
    std::unique_ptr<ui::testing::AppSimulator<shell::App>> window_;
    std::chrono::steady_clock::time_point last_turn_;
};

// The names of this process's threads, sorted, for a check that a run left none behind: all but
// those the system libraries keep for the rest of the process once used (Qt's thread pool,
// GLib's bus and main-loop threads) and the log's writer, which the program keeps until it exits.
std::vector<std::string> thread_names();

}  // namespace qm::e2e
