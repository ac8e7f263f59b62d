#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <quillmarsh/base/stop_token.hpp>
#include <quillmarsh/ui/core/recording.hpp>
#include <quillmarsh/ui/core/user_interface.hpp>
#include <quillmarsh/ui/runtime/application.hpp>
#include <quillmarsh/ui/runtime/executor.hpp>
#include <quillmarsh/ui/runtime/subscription.hpp>
#include <quillmarsh/ui/runtime/task.hpp>
#include <quillmarsh/ui/runtime/window.hpp>

namespace qm::ui {

class Inbox;

// What the loop has done, for tests and benchmarks.
struct LoopStats {
    std::uint64_t updates = 0;
    std::uint64_t views = 0;
    std::uint64_t frames = 0;
    std::uint64_t paints = 0;
    std::uint64_t subscription_starts = 0;
};

// The application loop on the GUI thread. Messages (from widgets, tasks, subscriptions) are
// queued; each batch runs `update` once per message in arrival order, then builds the view
// once, reconciles it with the kept widget state, lays it out and asks for one repaint. After
// every batch the subscriptions are compared with the running ones by identity. A batch whose
// every update answered `Task::unchanged()` keeps the view and the subscriptions it has.
//
// The frame clock runs only while needed: a widget asked for a frame or an instant, or the
// frame subscription is live; the window paces frames to the display. Each frame hands the
// redraw request with its instant to the widgets, delivers the frame subscription's message,
// updates and views once, then records what the view draws and compares it with what the
// window shows: only the area that differs is painted (nothing when nothing changed). An idle
// window costs no frames at all.
//
// While assistive technology listens to the window, the loop hands it the view's accessible
// tree after each change (a new view, input that may move the focus or scroll) with what
// changed, and performs the actions it asks for: a control publishes its own message, as if it
// had been clicked or typed into.
//
//     MyApp app;
//     ui::ThreadPool pool(4);
//     ui::ManualScheduler clock;                 // or ui::QtScheduler
//     ui::HeadlessWindow window({800, 600});     // or ui::HostWindow
//     ui::Loop loop(ui::program_of(app), window, clock, pool);
//     loop.start();
class Loop {
  public:
    Loop(Program program, Window& window, Scheduler& scheduler, Executor& executor);
    // Stops the streams and aborts what tasks are still to deliver.
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Builds the first view, starts the subscriptions and runs `initial`.
    void start(Task initial = {});
    // [GUI thread] Queues a message for the next batch.
    void queue(Message message);
    // [GUI thread] Runs one batch: delivered task and stream messages, due timer ticks and the
    // queued messages. The scheduler's wake handler.
    void process();

    bool exit_requested() const { return exit_requested_; }
    const LoopStats& stats() const { return stats_; }
    // The theme the view is shown in.
    const Theme& theme() const { return theme_; }
    // The identities of the running subscriptions, sorted.
    std::vector<std::string> running_subscriptions() const;
    UserInterface& interface() { return *ui_; }

  private:
    struct Running {
        Subscription::Source source;
        std::optional<Instant> next_due;
        qm::StopSource stop;
    };

    void handle_events(std::span<const Event> events);
    void paint(Renderer& renderer, Rect region);
    void theme_changed(bool dark);
    // Takes the application's theme (or the system's); a change repaints.
    void refresh_theme();
    // Tells the window where the focused field's caret is, for the input method.
    void update_input_method();
    // At the end of a frame: tells the window what changed since the last one.
    void invalidate_changes();
    // Updates once per queued message; builds the view once when any ran.
    bool run_updates();
    void rebuild();
    void spawn(Task task);
    void run_gui_actions();
    void diff_subscriptions();
    void tick_timers();
    void schedule_wake();
    bool frames_live() const;
    void ask_for_frame(RedrawRequest request);
    void request_exit();
    // Hands the window the accessible tree when it differs from the last one (while assistive
    // technology listens).
    void sync_accessibility();
    void accessibility_listening(bool listening);
    void act_accessibly(const std::string& key, const AccessibleAction& action);

    Program program_;
    Window& window_;
    Scheduler& scheduler_;
    Executor& executor_;
    std::shared_ptr<Inbox> inbox_;
    std::vector<Message> queue_;
    std::vector<Task::Step> gui_actions_;
    std::unique_ptr<UserInterface> ui_;
    std::map<std::string, Running> running_;
    qm::StopSource lifetime_;
    Theme theme_;
    // What the window shows, as recorded at the last frame; all of it after a resize or a
    // theme change.
    std::vector<DrawnPrimitive> shown_;
    // The accessible tree the window was last given; none while nobody listens.
    AccessibleTreeKeeper accessible_;
    bool repaint_all_ = true;
    bool in_frame_ = false;
    bool exit_requested_ = false;
    LoopStats stats_;
};

}  // namespace qm::ui
