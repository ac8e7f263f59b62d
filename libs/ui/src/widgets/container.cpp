/*
 * Wraps one content in padding, alignment, size bounds and an optional look. Layout goes through
 * positioned(), which makes the content's node child 0 of the container's node; the later calls
 * hand the content that child. The tree is passed on unchanged, so container and content share one
 * tree node and the container keeps no state of its own there.
 */
#include <quillmarsh/ui/widgets/container.hpp>

namespace qm::ui {

Node positioned(const Limits& limits, Length width, Length height, Padding padding,
                Alignment align_x, Alignment align_y,
                FunctionRef<Node(const Limits&)> layout_content) {
    // Padding comes off the limits first and is added back to the node at the end: with 10 on the
    // left and right, a maximum of 200 leaves 180, and an inner width resolved to 50 gives a node
    // 70 wide.
    const Limits inner = limits.shrink({padding.horizontal(), padding.vertical()});
    Node content = layout_content(inner.loose());
    const Size size = inner.resolve(width, height, content.size());
    // The content is moved past the padding, then aligned within the inner size, not the padded
    // one.
    content.move_to({padding.left, padding.top}).align(align_x, align_y, size);
    return Node::with_child({size.width + padding.horizontal(), size.height + padding.vertical()},
                            std::move(content));
}

Node ContainerBase::layout(Tree& tree, Renderer& renderer, const Limits& limits) const {
    const Limits bounded =
        limits.width(width_).height(height_).max_width(max_width_).max_height(max_height_);
    return positioned(bounded, width_, height_, padding_, align_x_, align_y_,
                      [&](const Limits& l) { return content_.widget().layout(tree, renderer, l); });
}

void ContainerBase::draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
                         Cursor cursor, const Rect& viewport) const {
    const Rect bounds = layout.bounds();
    Style inner = style;
    if (style_) {
        const ContainerStyle look = style_(style);
        // A look that sets only the text color paints no quad.
        if (look.background || look.border.width > 0 || look.shadow) {
            renderer.fill_quad(Quad{bounds, look.radius, look.border, look.shadow},
                               look.background.value_or(Color::transparent()));
        }
        if (look.text_color) {
            inner.text_color = *look.text_color;
        }
    }
    const Layout content = layout.child(0);
    if (clip_) {
        // The clip also serves as the content's viewport, so a FlexBase inside skips the children
        // that clipping would hide.
        const Rect clip = viewport.intersection(bounds);
        renderer.with_clip(
            clip, [&] { content_.widget().draw(tree, renderer, inner, content, cursor, clip); });
    } else {
        content_.widget().draw(tree, renderer, inner, content, cursor, viewport);
    }
}

void ContainerBase::operate(Tree& tree, Layout layout, Renderer& renderer,
                            Operation& operation) const {
    operation.container(id_ ? &*id_ : nullptr, layout.bounds());
    operation.traverse(
        [&](Operation& op) { content_.widget().operate(tree, layout.child(0), renderer, op); });
}

void ContainerBase::on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                             Renderer& renderer, Shell& shell, const Rect& viewport) const {
    content_.widget().on_event(tree, event, layout.child(0), cursor, renderer, shell, viewport);
}

Interaction ContainerBase::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                             const Rect& viewport, Renderer& renderer) const {
    return content_.widget().mouse_interaction(tree, layout.child(0), cursor, viewport, renderer);
}

void ContainerBase::overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation,
                            std::vector<Overlay>& out) const {
    content_.widget().overlay(tree, layout.child(0), renderer, translation, out);
}

}  // namespace qm::ui
