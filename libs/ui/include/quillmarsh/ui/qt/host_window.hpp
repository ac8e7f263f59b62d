#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include <quillmarsh/ui/core/event.hpp>
#include <quillmarsh/ui/core/renderer.hpp>
#include <quillmarsh/ui/core/shell.hpp>
#include <quillmarsh/ui/runtime/window.hpp>

class QWindow;

namespace qm::ui {

struct HostSettings {
    std::string title = "QuillMarsh";
    Size size{1280, 800};
    Size min_size{640, 480};
};

// The one Qt window the runtime paints on. It turns Qt's input into this runtime's events,
// handed over in batches (one per turn of Qt's loop), paints through a handler with the
// window's renderer, and redraws when asked: at the next frame or at an instant. Before each
// requested frame it hands over a window redraw-request event carrying the frame's instant.
// Needs a QGuiApplication; everything runs on the GUI thread. Assistive technology (AT-SPI
// on Linux) sees the window and the view's accessible tree the loop hands it.
//
//     HostWindow host({.title = "QuillMarsh"});
//     host.on_events([&](std::span<const Event> events) { loop.update(events); });
//     host.on_paint([&](Renderer& r, Rect region) { loop.draw(r, region); });
//     host.show();
class HostWindow final : public Window {
  public:
    explicit HostWindow(HostSettings settings);
    ~HostWindow() override;
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    void on_events(std::function<void(std::span<const Event>)> handler) override;
    // Paints what a frame invalidated, or what the system exposed.
    void on_paint(std::function<void(Renderer&, Rect region)> handler) override;
    void on_theme_change(std::function<void(bool dark)> handler) override;
    // Frames are paced to the display: at most one per refresh period (60 Hz where the screen
    // does not tell its rate).
    void request_redraw(const RedrawRequest& request) override;
    void invalidate(Rect area) override;
    void set_interaction(Interaction interaction) override;
    // Answers the input method's questions (enabled, caret rectangle) from now on.
    void set_input_method(std::optional<Rect> caret) override;
    void set_title(const std::string& title) override;
    void set_size(Size size) override;
    void set_min_size(Size size) override;
    bool set_icon(const std::string& path) override;
    void show() override;
    void close() override;
    // Shows the window (not minimised), raises it and gives it keyboard focus.
    void activate() override;
    // While a screen reader or another assistive technology listens (Qt's accessibility is
    // active).
    bool accessibility_active() const override;
    void update_accessibility(std::shared_ptr<const AccessibleTree> tree,
                              const AccessibleChanges& changes) override;
    void on_accessibility(AccessibilityRequests requests) override;

    Size size() const override;
    Cursor cursor() const override;
    // The system's colours are dark (window background darker than its text).
    bool is_dark() const override;
    Clipboard& clipboard() override;
    Renderer& renderer() override;
    QWindow& qt_window();

  private:
    class Window;
    std::unique_ptr<Window> window_;
};

}  // namespace qm::ui
