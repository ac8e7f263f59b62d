/*
 * Gives a program a leaf area to draw in and forwards drawing, events and pointer queries to it,
 * with a cache for drawings that seldom change. The program's state lives in the tree node and is
 * handed to each program call, so CanvasBase keeps nothing between frames itself. A Cache replays
 * its recorded picture until it is cleared or the size changes.
 */
#include <quillmarsh/ui/widgets/canvas.hpp>

namespace qm::ui {

namespace canvas {

Cache::Cache() : impl_(std::make_shared<Impl>()) {}
void Cache::clear() {
    impl_->picture.reset();
}
std::size_t Cache::recordings() const {
    return impl_->recordings;
}

void Cache::draw(Renderer& renderer, const Rect& bounds,
                 const std::function<void(Frame&)>& draw) const {
    // Only the size is compared: a move replays the same picture at the new position, while a
    // change in what the callback would draw stays unseen until clear().
    if (!impl_->picture || impl_->picture->size() != bounds.size()) {
        impl_->picture = renderer.record_picture(bounds.size(), draw);
        ++impl_->recordings;
    }
    renderer.draw_picture(*impl_->picture, bounds.position());
}

void draw_uncached(Renderer& renderer, const Rect& bounds,
                   const std::function<void(Frame&)>& draw) {
    renderer.draw_canvas(bounds, draw);
}

}  // namespace canvas

Node CanvasBase::layout(Tree&, Renderer&, const Limits& limits) const {
    return Node::leaf(limits.width(width_).height(height_).resolve(width_, height_, {}));
}

void CanvasBase::draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
                      Cursor cursor, const Rect&) const {
    const Rect bounds = layout.bounds();
    // A drawing squeezed below one pixel would only smear: it is left out.
    if (!(bounds.width >= 1) || !(bounds.height >= 1)) {
        // The negated tests also catch NaN, which fails every comparison.
        return;
    }
    program_->draw(tree.state, renderer, style, bounds, cursor);
}

void CanvasBase::on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer&,
                          Shell& shell, const Rect&) const {
    program_->update(tree.state, event, layout.bounds(), cursor, shell);
}

Interaction CanvasBase::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                          const Rect&, Renderer&) const {
    return program_->mouse_interaction(tree.state, layout.bounds(), cursor);
}

}  // namespace qm::ui
