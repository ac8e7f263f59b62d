/*
 * Carries widget state over from one set of widgets to the next, and routes events, overlays and
 * messages between parents and children. State nodes are matched to new widgets by position and
 * state tag, so a widget of another kind in the same place starts afresh.
 */
#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ui {

Tree Tree::of(const Widget& widget) {
    return Tree{widget.state_tag(), widget.new_state(), widget.children(), true};
}

// A matching tag leaves the node in place and lets the widget reconcile it; a different tag
// replaces the node together with its whole subtree.
void Tree::diff(const Widget& widget) {
    if (tag == widget.state_tag()) {
        widget.diff(*this);
    } else {
        *this = of(widget);
    }
}

void Tree::diff_children(std::span<const Element> elements) {
    // Dropping the surplus first keeps elements[i] in range below. With 3 children and 5 elements,
    // 0 to 2 are diffed and 3 and 4 are built new.
    if (children.size() > elements.size()) {
        children.resize(elements.size());
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        children[i].diff(elements[i].widget());
    }
    for (std::size_t i = children.size(); i < elements.size(); ++i) {
        children.push_back(of(elements[i].widget()));
    }
}

void Tree::diff_children(std::span<const Widget* const> widgets) {
    if (children.size() > widgets.size()) {
        children.resize(widgets.size());
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        children[i].diff(*widgets[i]);
    }
    for (std::size_t i = children.size(); i < widgets.size(); ++i) {
        children.push_back(of(*widgets[i]));
    }
}

std::vector<Tree> trees_of(std::span<const Element> elements) {
    std::vector<Tree> trees;
    trees.reserve(elements.size());
    for (const auto& e : elements) {
        trees.push_back(Tree::of(e.widget()));
    }
    return trees;
}

void deliver_event(Tree& child, bool frame, Shell& shell, FunctionRef<void()> handle) {
    if (frame) {
        if (!child.wants_frames) {
            return;
        }
        // Cleared before handling, so the child must ask for a redraw again to get the next frame.
        child.wants_frames = false;
    }
    // A count is compared because the shell may already carry a request from elsewhere; only a new
    // one made during handle() marks this child.
    const std::uint32_t asked = shell.redraw_requests();
    handle();
    if (shell.redraw_requests() != asked) {
        child.wants_frames = true;
    }
}

void overlays_of(std::span<const Element> elements, std::span<Tree> trees, Layout layout,
                 Renderer& renderer, Vector translation, std::vector<Overlay>& out) {
    for (std::size_t i = 0; i < elements.size() && i < trees.size(); ++i) {
        elements[i].widget().overlay(trees[i], layout.child(i), renderer, translation, out);
    }
}

void with_mapped_messages(Shell& shell, const std::function<Message(Message)>& map,
                          const std::function<void(Shell&)>& handle) {
    std::vector<Message> local;
    Shell inner(local, shell.clipboard(), shell.theme());
    // Capture is copied in, so the handler sees an already captured event as such.
    if (shell.is_event_captured()) {
        inner.capture_event();
    }
    handle(inner);
    for (auto& message : local) {
        // A mapping answers a message it cannot take with nothing.
        if (Message mapped = map(std::move(message)); mapped.has_value()) {
            shell.publish(std::move(mapped));
        }
    }
    if (inner.is_event_captured()) {
        shell.capture_event();
    }
    if (inner.is_layout_invalid()) {
        shell.invalidate_layout();
    }
    shell.request_redraw(inner.redraw_request());
}

}  // namespace qm::ui
