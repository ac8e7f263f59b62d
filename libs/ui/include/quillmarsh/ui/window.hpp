#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include <quillmarsh/ui/event.hpp>
#include <quillmarsh/ui/renderer.hpp>
#include <quillmarsh/ui/shell.hpp>

namespace qm::ui {

// The window an application loop drives: the Qt window (`HostWindow`) or a headless one for
// tests. Everything runs on the GUI thread.
class Window {
  public:
    virtual ~Window() = default;

    // Input in batches; a batch holding a redraw-request event is a frame, and the window
    // paints right after it.
    virtual void on_events(std::function<void(std::span<const Event>)> handler) = 0;
    virtual void on_paint(std::function<void(Renderer&, Rect region)> handler) = 0;
    // The system switched between light and dark.
    virtual void on_theme_change(std::function<void(bool dark)> handler) = 0;
    // A frame at the display's next refresh, or at an instant; the earliest request counts.
    virtual void request_redraw(const RedrawRequest& request) = 0;

    virtual void set_title(const std::string& title) = 0;
    virtual void set_size(Size size) = 0;
    virtual void set_min_size(Size size) = 0;
    // A PNG, JPEG or SVG file; false when it could not be read.
    virtual bool set_icon(const std::string& path) = 0;
    virtual void set_interaction(Interaction interaction) = 0;
    // Shown, raised, not minimised, with the keyboard focus.
    virtual void activate() = 0;
    virtual void show() = 0;
    virtual void close() = 0;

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

// A window without a screen: frames come when the test calls `frame`, paints go to an image
// of the window's size, and everything asked of it is recorded.
//
//     ui::HeadlessWindow window({320, 200});
//     ui::ManualScheduler clock;
//     ui::Loop loop(program, window, clock, pool);
//     if (window.frame_due(clock.now())) window.frame(clock.now());
class HeadlessWindow final : public Window {
  public:
    explicit HeadlessWindow(Size size);
    ~HeadlessWindow() override;

    void on_events(std::function<void(std::span<const Event>)> handler) override;
    void on_paint(std::function<void(Renderer&, Rect)> handler) override;
    void on_theme_change(std::function<void(bool)> handler) override;
    void request_redraw(const RedrawRequest& request) override;
    void set_title(const std::string& title) override { title_ = title; }
    void set_size(Size size) override;
    void set_min_size(Size size) override { min_size_ = size; }
    bool set_icon(const std::string& path) override;
    void set_interaction(Interaction interaction) override { interaction_ = interaction; }
    void activate() override { ++activations_; }
    void show() override { shown_ = true; }
    void close() override { shown_ = false; }
    Size size() const override { return size_; }
    Cursor cursor() const override { return cursor_; }
    bool is_dark() const override { return dark_; }
    Clipboard& clipboard() override { return clipboard_; }
    Renderer& renderer() override { return *renderer_; }

    // A frame was asked for and is due at `now`.
    bool frame_due(Instant now) const;
    // Delivers a frame: the redraw-request event with `now`, then one paint.
    void frame(Instant now);
    void send(std::span<const Event> events);
    void set_cursor(Cursor cursor) { cursor_ = cursor; }
    void set_dark(bool dark);

    const std::string& title() const { return title_; }
    Size min_size() const { return min_size_; }
    bool has_icon() const { return has_icon_; }
    bool is_shown() const { return shown_; }
    int activations() const { return activations_; }
    int paints() const { return paints_; }
    Interaction interaction() const { return interaction_; }

  private:
    std::function<void(std::span<const Event>)> events_;
    std::function<void(Renderer&, Rect)> paint_;
    std::function<void(bool)> theme_;
    std::unique_ptr<Renderer> renderer_;
    MemoryClipboard clipboard_;
    Size size_;
    Size min_size_{};
    std::string title_;
    Cursor cursor_ = Cursor::unavailable();
    Interaction interaction_ = Interaction::None;
    bool next_frame_ = false;
    std::optional<Instant> frame_at_;
    bool dark_ = false;
    bool has_icon_ = false;
    bool shown_ = false;
    int activations_ = 0;
    int paints_ = 0;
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
