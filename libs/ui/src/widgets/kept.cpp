// A subtree kept while its inputs stay equal, after the lazy widgets of retained element trees:
// the content is built only for new inputs and laid out again only for new limits.
#include <quillmarsh/ui/widgets/kept.hpp>

namespace qm::ui {

const std::shared_ptr<const Element>& KeptBase::content_element() const {
    if (!content_) {
        content_ = std::make_shared<const Element>(build());
    }
    return content_;
}

void KeptBase::diff(Tree& tree) const {
    KeptContent& kept = saved(tree);
    if (kept.element && holds_same_inputs(tree)) {
        // A content built before (a parent asked for its size first) gives way to the kept one.
        content_ = kept.element;
        return;
    }
    save_inputs(tree);
    kept = KeptContent{.element = content_element(), .laid_out = {}};
    if (tree.children.size() == 1) {
        tree.children[0].diff(content());
    } else {
        tree.children.clear();
        tree.children.push_back(Tree::of(content()));
    }
    // A rebuilt content may have something new to show: it takes the next frame.
    tree.children[0].wants_frames = true;
}

Node KeptBase::layout(Tree& tree, Renderer& renderer, const Limits& limits) const {
    KeptContent& kept = saved(tree);
    // Text is shaped by the renderer with its defaults: the same limits elsewhere lay out anew.
    if (const auto& last = kept.laid_out;
        last && kept.element == content_ && last->limits == limits &&
        last->renderer == renderer.identity() && last->text == renderer.text_defaults()) {
        return last->node;
    }
    Node node = content().layout(tree.children[0], renderer, limits);
    kept.laid_out = KeptContent::LaidOut{.node = node,
                                         .limits = limits,
                                         .renderer = renderer.identity(),
                                         .text = renderer.text_defaults()};
    return node;
}

void KeptBase::draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
                    Cursor cursor, const Rect& viewport) const {
    content().draw(tree.children[0], renderer, style, layout, cursor, viewport);
}

void KeptBase::operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) const {
    content().operate(tree.children[0], layout, renderer, operation);
}

void KeptBase::on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                        Renderer& renderer, Shell& shell, const Rect& viewport) const {
    const bool frame = window_event<window::RedrawRequested>(event) != nullptr;
    deliver_event(tree.children[0], frame, shell, [&] {
        content().on_event(tree.children[0], event, layout, cursor, renderer, shell, viewport);
    });
    // Something inside changed its size without a new view.
    if (shell.is_layout_invalid()) {
        saved(tree).laid_out.reset();
    }
}

Interaction KeptBase::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                        const Rect& viewport, Renderer& renderer) const {
    return content().mouse_interaction(tree.children[0], layout, cursor, viewport, renderer);
}

void KeptBase::overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation,
                       std::vector<Overlay>& out) const {
    content().overlay(tree.children[0], layout, renderer, translation, out);
}

}  // namespace qm::ui
