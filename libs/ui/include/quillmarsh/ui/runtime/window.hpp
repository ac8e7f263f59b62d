#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include <quillmarsh/ui/core/accessible_tree.hpp>
#include <quillmarsh/ui/core/event.hpp>
#include <quillmarsh/ui/core/renderer.hpp>
#include <quillmarsh/ui/core/shell.hpp>

namespace qm::ui {

// What assistive technology (a screen reader) asks of the view, handed to the loop.
struct AccessibilityRequests {
    // It started (true) or stopped listening.
    std::function<void(bool listening)> listening;
    // It operates the node with `key` of the tree the window was last given.
    std::function<void(const std::string& key, const AccessibleAction& action)> act;
};

// The window an application loop drives: the Qt window (`HostWindow`) or a headless one for
// tests. Everything runs on the GUI thread.
class Window {
  public:
    virtual ~Window() = default;

    // Input in batches; a batch holding a redraw-request event is a frame. During a frame the
    // loop says what changed (`invalidate`); right after it the window paints that area, and
    // nothing when nothing changed.
    virtual void on_events(std::function<void(std::span<const Event>)> handler) = 0;
    // Paints a region of the window (what a frame changed, or what the system exposed).
    virtual void on_paint(std::function<void(Renderer&, Rect region)> handler) = 0;
    // The system switched between light and dark.
    virtual void on_theme_change(std::function<void(bool dark)> handler) = 0;
    // A frame at the display's next refresh, or at an instant; the earliest request counts.
    virtual void request_redraw(const RedrawRequest& request) = 0;
    // The paint after this frame covers at least `area` (window coordinates).
    virtual void invalidate(Rect area) = 0;

    virtual void set_title(const std::string& title) = 0;
    virtual void set_size(Size size) = 0;
    virtual void set_min_size(Size size) = 0;
    // A PNG, JPEG or SVG file; false when it could not be read.
    virtual bool set_icon(const std::string& path) = 0;
    virtual void set_interaction(Interaction interaction) = 0;
    // A text field has the keyboard focus with its caret here (window coordinates): the input
    // method composes there. None: no field takes text.
    virtual void set_input_method(std::optional<Rect> caret) = 0;
    // Shown, raised, not minimised, with the keyboard focus.
    virtual void activate() = 0;
    virtual void show() = 0;
    virtual void close() = 0;

    // Assistive technology listens to the window: only then does the loop keep the view's
    // accessible tree in step.
    virtual bool accessibility_active() const { return false; }
    // The view's accessible tree after it changed (a new view, a focus move); `changes` says how
    // it differs from the tree given before, or from none when it is the first.
    virtual void update_accessibility(std::shared_ptr<const AccessibleTree> /*tree*/,
                                      const AccessibleChanges& /*changes*/) {}
    virtual void on_accessibility(AccessibilityRequests /*requests*/) {}

    virtual Size size() const = 0;
    virtual Cursor cursor() const = 0;
    virtual bool is_dark() const = 0;
    virtual Clipboard& clipboard() = 0;
    virtual Renderer& renderer() = 0;
};

// The loop's clock and wake-ups: Qt's event loop, or a hand-driven clock in tests.
class Scheduler {
  public:
    virtual ~Scheduler() = default;
    virtual Instant now() const = 0;
    // [any thread] Asks the GUI thread to run the wake handler soon.
    virtual void wake() = 0;
    // Run the wake handler at `when` (the earliest due timer); none cancels.
    virtual void wake_at(std::optional<Instant> when) = 0;
    // Leave the event loop.
    virtual void quit() = 0;
    virtual void on_wake(std::function<void()> handler) = 0;
};

// A clock moved by hand. Wake-ups are recorded: `wait_for_wake` lets a test block until a
// task or stream has sent something (bounded), then run the loop.
class ManualScheduler final : public Scheduler {
  public:
    Instant now() const override { return now_; }
    void wake() override;
    void wake_at(std::optional<Instant> when) override { wake_at_ = when; }
    void quit() override { quit_ = true; }
    void on_wake(std::function<void()> handler) override { handler_ = std::move(handler); }

    void set_now(Instant now) { now_ = now; }
    void advance(std::chrono::nanoseconds by) { now_ += by; }
    std::optional<Instant> wake_at() const { return wake_at_; }
    bool quit_requested() const { return quit_; }
    // Runs the wake handler when a wake is pending or the timer is due; returns whether it ran.
    bool run_due();
    // [GUI thread] Waits until some thread calls `wake` (or the timeout passes).
    bool wait_for_wake(std::chrono::milliseconds timeout);

  private:
    Instant now_{};
    std::optional<Instant> wake_at_;
    bool quit_ = false;
    std::function<void()> handler_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool pending_ = false;
};

}  // namespace qm::ui
