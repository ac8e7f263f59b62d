/*
 * Draws content scaled and shifted without touching its layout, and passes the content's messages
 * through a mapping. TransformedBase applies a transformation to the drawing and its inverse to
 * the pointer, both derived from the same layout bounds, so the pointer hits what is seen. Map
 * wraps the shell for events and adds its mapping to the overlays the content opens.
 */
#include <cmath>

#include <quillmarsh/ui/widgets/layer.hpp>

namespace qm::ui {

std::optional<Transformation> TransformedBase::transformation(const Rect& bounds) const {
    // A scale of zero has no inverse, which the pointer and the viewport need. Without a
    // transformation nothing is drawn, and the content still gets events but no cursor.
    if (!std::isfinite(scale_) || scale_ <= 0.0f) {
        return std::nullopt;
    }
    return Transformation::scale_about(bounds.center(), scale_, offset_);
}

Cursor TransformedBase::inner_cursor(Layout layout, Cursor cursor) const {
    const auto t = transformation(layout.bounds());
    if (!t || !cursor.position()) {
        return Cursor::unavailable();
    }
    return Cursor::at(t->inverse(*cursor.position()));
}

void TransformedBase::draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
                           Cursor cursor, const Rect& viewport) const {
    const auto t = transformation(layout.bounds());
    if (!t) {
        return;
    }
    const Cursor inner = inner_cursor(layout, cursor);
    // The visible area seen from inside the layer.
    const Point a = t->inverse(viewport.position());
    // At scale 2, a viewport 300 wide shows only 150 units of the content.
    const Rect inner_viewport{a.x, a.y, viewport.width / t->scale, viewport.height / t->scale};
    renderer.with_transformation(
        *t, [&] { content().widget().draw(tree, renderer, style, layout, inner, inner_viewport); });
}

void TransformedBase::on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                               Renderer& renderer, Shell& shell, const Rect& viewport) const {
    content().widget().on_event(tree, event, layout, inner_cursor(layout, cursor), renderer, shell,
                                viewport);
}

Interaction TransformedBase::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                               const Rect& viewport, Renderer& renderer) const {
    return content().widget().mouse_interaction(tree, layout, inner_cursor(layout, cursor),
                                                viewport, renderer);
}

void Map::on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                   Shell& shell, const Rect& viewport) const {
    with_mapped_messages(shell, map_, [&](Shell& inner) {
        content().widget().on_event(tree, event, layout, cursor, renderer, inner, viewport);
    });
}

void Map::overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation,
                  std::vector<Overlay>& out) const {
    // Overlays already in the list belong to others and keep their mapping.
    const std::size_t first = out.size();
    content().widget().overlay(tree, layout, renderer, translation, out);
    // Overlays opened inside publish through this mapping too (after their own).
    for (std::size_t i = first; i < out.size(); ++i) {
        if (out[i].map) {
            // The inner mapping runs first: an overlay that already has mapping B, under this
            // mapping A, publishes A(B(m)). The closure holds its own copy of map_, so it does not
            // reach back into this widget.
            out[i].map = [outer = map_, inner = std::move(out[i].map)](Message m) {
                return outer(inner(std::move(m)));
            };
        } else {
            out[i].map = map_;
        }
    }
}

}  // namespace qm::ui
