#pragma once

#include <optional>
#include <span>
#include <vector>

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ui {

// What one batch of events did.
struct UpdateOutcome {
    RedrawRequest redraw = RedrawRequest::wait();
    // Per event: whether some widget captured it.
    std::vector<bool> captured;
    // A widget changed its size or children without a new view; the view is laid out again.
    bool relaid_out = false;
};

// One built view: the root element, the state tree reconciled with it, the layout of the
// root and of the overlays. The application loop builds one after every batch of messages,
// feeds it events, draws it and keeps its state tree for the next build.
//
//     ui::Tree cache;
//     ui::UserInterface ui(view(state), window_size, std::move(cache), renderer);
//     auto outcome = ui.update(events, cursor, renderer, clipboard, messages);
//     ui.draw(renderer, style, cursor);
//     cache = std::move(ui).into_cache();
class UserInterface {
  public:
    UserInterface(Element root, Size window, Tree cache, Renderer& renderer);

    // `cursor` is the cursor before the first event; cursor and finger events move it.
    UpdateOutcome update(std::span<const Event> events, Cursor cursor, Renderer& renderer,
                         Clipboard& clipboard, std::vector<Message>& messages);
    // Draws the base, then the overlays; returns the mouse cursor asked for. With a region,
    // only what lies in it is drawn (a partly exposed window, a known changed area); the
    // caller clears that region first.
    Interaction draw(Renderer& renderer, const Style& style, Cursor cursor,
                     std::optional<Rect> region = std::nullopt);
    // The mouse cursor the widgets under `cursor` ask for (what `draw` returns).
    Interaction interaction(Cursor cursor, Renderer& renderer) const;
    // Runs an operation over the base and then the overlays.
    void operate(Renderer& renderer, Operation& operation);
    Tree into_cache() && { return std::move(tree_); }
    // The theme the widgets see while they handle events (the light theme until set).
    void set_theme(const Theme& theme) { theme_ = theme; }
    const Theme& theme() const { return theme_; }

    const Node& layout() const { return base_; }
    const Tree& tree() const { return tree_; }
    Size window() const { return window_; }
    std::size_t overlay_count() const { return overlays_.size(); }

  private:
    void relayout(Renderer& renderer);
    void collect_overlays(Renderer& renderer);
    // The cursor the base sees: unavailable where an overlay covers it.
    Cursor base_cursor(Cursor cursor) const;

    Element root_;
    Tree tree_;
    Size window_;
    Node base_;
    std::vector<Overlay> overlays_;
    std::vector<Node> overlay_nodes_;
    Theme theme_;
};

}  // namespace qm::ui
