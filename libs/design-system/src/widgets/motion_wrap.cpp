/*
 * Applies a motion to its content: a collapse changes the height taken in layout, while scale and
 * offset act when drawing. The wrapper has no state and hands its tree node straight to the
 * content. In collapse mode layout adds an outer node, so the other methods go through one helper
 * to find the content's layout. A passive element is also wrapped in an event filter, which leaves
 * it visible but not operable.
 */
#include <cmath>

#include <quillmarsh/design-system/widgets/event_filter.hpp>
#include <quillmarsh/design-system/widgets/motion_wrap.hpp>

namespace qm::ds {

namespace {

constexpr float kScaleEpsilon = 1.1920929e-7f;

float collapse_fraction(float fraction) {
    // A NaN or infinite fraction means full height, so a bad value does not hide the content.
    // Finite values are limited to 0 to 1.
    return std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 1.0f;
}

bool scale_is_one(float scale) {
    return std::fabs(scale - 1.0f) <= kScaleEpsilon;
}

}  // namespace

ui::Layout MotionWrapBase::child_layout(ui::Layout layout) const {
    // Must match layout(): only collapse mode puts the content in a child node.
    return motion_.mode == MotionMode::Collapse ? layout.child(0) : layout;
}

ui::Node MotionWrapBase::layout(ui::Tree& tree, ui::Renderer& renderer,
                                const ui::Limits& limits) const {
    ui::Node content = content_.widget().layout(tree, renderer, limits);
    if (motion_.mode != MotionMode::Collapse) {
        return content;
    }
    const float f = collapse_fraction(motion_.fraction);
    const ui::Size size = content.size();
    // At height 100 and fraction 0.4 the slot is 40 high and the content moves to y = -30, so 30
    // is cut equally from above and below.
    const float slot = f * size.height;
    // The content stays centred while the slot shrinks.
    content.move_to({0.0f, -(size.height - slot) / 2.0f});
    return ui::Node::with_child({size.width, slot}, std::move(content));
}

void MotionWrapBase::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
                          ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const {
    const ui::Layout inner = child_layout(layout);
    const float scale = motion_.scale;
    const ui::Vector offset = motion_.offset;
    // Without a visible motion the content is drawn directly, with the real cursor and viewport.
    if (scale_is_one(scale) && offset == ui::Vector{}) {
        content_.widget().draw(tree, renderer, style, inner, cursor, viewport);
        return;
    }
    // The viewport is divided by the scale below, so zero must not get that far; nothing is drawn
    // for it, nor for negative or non-finite scales.
    if (!std::isfinite(scale) || scale <= 0.0f) {
        return;
    }
    const auto t = ui::Transformation::scale_about(inner.bounds().center(), scale, offset);
    // While scaled, the content is drawn as if no cursor were present, so it shows no hover. With
    // an offset alone, the cursor is shifted back into the content's coordinates.
    const ui::Cursor seen = scale != 1.0f ? ui::Cursor::unavailable() : cursor.shifted(-offset);
    // The viewport is mapped back through the transformation so that the content can judge what is
    // visible: at scale 0.5, a width of 800 covers 1600 of its own units.
    const ui::Point a = t.inverse(viewport.position());
    const ui::Rect inner_viewport{a.x, a.y, viewport.width / scale, viewport.height / scale};
    renderer.with_transformation(
        t, [&] { content_.widget().draw(tree, renderer, style, inner, seen, inner_viewport); });
}

void MotionWrapBase::operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                             ui::Operation& operation) const {
    content_.widget().operate(tree, child_layout(layout), renderer, operation);
}

void MotionWrapBase::on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                              ui::Cursor cursor, ui::Renderer& renderer, ui::Shell& shell,
                              const ui::Rect& viewport) const {
    // The scale is not undone for hit testing: only the offset is.
    content_.widget().on_event(tree, event, child_layout(layout), cursor.shifted(-motion_.offset),
                               renderer, shell, viewport);
}

ui::Interaction MotionWrapBase::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                  ui::Cursor cursor, const ui::Rect& viewport,
                                                  ui::Renderer& renderer) const {
    return content_.widget().mouse_interaction(tree, child_layout(layout),
                                               cursor.shifted(-motion_.offset), viewport, renderer);
}

void MotionWrapBase::overlay(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                             ui::Vector translation, std::vector<ui::Overlay>& out) const {
    content_.widget().overlay(tree, child_layout(layout), renderer, translation, out);
}

ui::Element transformed_element_erased(Motion motion, ui::Element content, bool passive) {
    ui::Element wrapped = MotionWrap<ui::Message>(motion, std::move(content));
    if (!passive) {
        return wrapped;
    }
    // Window events, redraw requests among them, still pass, so content that depends on them keeps
    // running; focus and overlays are withheld.
    return EventFilter<ui::Message>(std::move(wrapped), window_events_only,
                                    {.keep_focus = false, .show_overlay = false});
}

}  // namespace qm::ds
