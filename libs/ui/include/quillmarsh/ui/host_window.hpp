#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include <quillmarsh/ui/event.hpp>
#include <quillmarsh/ui/renderer.hpp>
#include <quillmarsh/ui/shell.hpp>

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
// Needs a QGuiApplication; everything runs on the GUI thread.
//
//     HostWindow host({.title = "QuillMarsh"});
//     host.on_events([&](std::span<const Event> events) { loop.update(events); });
//     host.on_paint([&](Renderer& r, Rect region) { loop.draw(r, region); });
//     host.show();
class HostWindow {
  public:
    explicit HostWindow(HostSettings settings);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    void on_events(std::function<void(std::span<const Event>)> handler);
    // Paints the region of the window that needs it (all of it after a frame request).
    void on_paint(std::function<void(Renderer&, Rect region)> handler);
    void request_redraw(const RedrawRequest& request);
    void set_interaction(Interaction interaction);
    void set_title(const std::string& title);
    void show();
    void close();
    // Raises the window and gives it keyboard focus.
    void activate();

    Size size() const;
    Cursor cursor() const;
    Clipboard& clipboard();
    Renderer& renderer();
    QWindow& qt_window();

  private:
    class Window;
    std::unique_ptr<Window> window_;
};

// The system clipboard through Qt.
class QtClipboard final : public Clipboard {
  public:
    std::optional<std::string> read() override;
    void write(std::string text) override;
};

}  // namespace qm::ui
