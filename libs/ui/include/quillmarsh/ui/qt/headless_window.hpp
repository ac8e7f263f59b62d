#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <quillmarsh/ui/qt/painter.hpp>
#include <quillmarsh/ui/runtime/window.hpp>

class QImage;

namespace qm::ui {

// A window without a screen: frames come when the test calls `frame`, paints go to an image
// of the window's size that keeps what was painted before (as a window's backing store
// does), and everything asked of it is recorded. Assistive technology listens when the test
// says so: the accessible trees the loop hands over are kept, and the test can act as a screen
// reader would.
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
    void invalidate(Rect area) override;
    void set_title(const std::string& title) override { title_ = title; }
    void set_size(Size size) override;
    void set_min_size(Size size) override { min_size_ = size; }
    bool set_icon(const std::string& path) override;
    void set_interaction(Interaction interaction) override { interaction_ = interaction; }
    void set_input_method(std::optional<Rect> caret) override { input_caret_ = caret; }
    void activate() override { ++activations_; }
    void show() override { shown_ = true; }
    void close() override { shown_ = false; }
    bool accessibility_active() const override { return accessibility_active_; }
    void update_accessibility(std::shared_ptr<const AccessibleTree> tree,
                              const AccessibleChanges& changes) override;
    void on_accessibility(AccessibilityRequests requests) override;
    Size size() const override { return size_; }
    Cursor cursor() const override { return cursor_; }
    bool is_dark() const override { return dark_; }
    Clipboard& clipboard() override { return clipboard_; }
    Renderer& renderer() override { return *renderer_; }

    // A frame was asked for and is due at `now`.
    bool frame_due(Instant now) const;
    // Delivers a frame: the redraw-request event with `now`, then a paint of what the loop
    // invalidated during it (none when nothing changed).
    void frame(Instant now);
    // The system shows the whole window again: it is painted as it is now.
    void expose();
    void send(std::span<const Event> events);
    void set_cursor(Cursor cursor) { cursor_ = cursor; }
    void set_dark(bool dark);
    // Assistive technology starts or stops listening.
    void set_accessibility_active(bool active);
    // It operates a node of the last tree, as a screen reader would.
    void act(const std::string& key, const AccessibleAction& action);
    // The last tree handed over (none before the first), what changed in it, and how many
    // trees were handed over.
    const AccessibleTree* accessible_tree() const { return accessible_tree_.get(); }
    const AccessibleChanges& accessible_changes() const { return accessible_changes_; }
    int accessibility_updates() const { return accessibility_updates_; }

    const std::string& title() const { return title_; }
    Size min_size() const { return min_size_; }
    bool has_icon() const { return has_icon_; }
    bool is_shown() const { return shown_; }
    int activations() const { return activations_; }
    int paints() const { return paints_; }
    // The area the last paint covered.
    std::optional<Rect> last_painted() const { return last_painted_; }
    // The window's pixels, row by row (premultiplied ARGB).
    std::vector<std::uint32_t> pixels() const;
    Interaction interaction() const { return interaction_; }
    std::optional<Rect> input_caret() const { return input_caret_; }

  private:
    std::function<void(std::span<const Event>)> events_;
    std::function<void(Renderer&, Rect)> paint_;
    std::function<void(bool)> theme_;
    AccessibilityRequests accessibility_;
    void paint(Rect region);

    std::unique_ptr<QtRenderer> renderer_;
    std::unique_ptr<QImage> image_;
    std::optional<Rect> dirty_;
    std::optional<Rect> last_painted_;
    MemoryClipboard clipboard_;
    Size size_;
    Size min_size_{};
    std::string title_;
    Cursor cursor_ = Cursor::unavailable();
    Interaction interaction_ = Interaction::None;
    std::optional<Rect> input_caret_;
    bool next_frame_ = false;
    std::optional<Instant> frame_at_;
    bool dark_ = false;
    bool has_icon_ = false;
    bool shown_ = false;
    int activations_ = 0;
    int paints_ = 0;
    bool accessibility_active_ = false;
    std::shared_ptr<const AccessibleTree> accessible_tree_;
    AccessibleChanges accessible_changes_;
    int accessibility_updates_ = 0;
};

}  // namespace qm::ui
