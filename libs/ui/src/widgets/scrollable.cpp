/*
 * Shows content larger than its own area through a clipped, shifted window, and builds content
 * that depends on the space it gets. Scrolling leaves the content's layout alone: ScrollState in
 * the tree keeps an offset, drawing is translated by its negative, and the pointer and viewport
 * are shifted by it on their way to the content. The offset can outlive a change in the content's
 * size, so it is clamped against the current layout before use. ResponsiveBase makes its content
 * during layout, so layout has to come before drawing, events and overlays.
 */
#include <algorithm>
#include <limits>

#include <quillmarsh/ui/widgets/scrollable.hpp>

namespace qm::ui {

namespace {

class ScrollState final : public ScrollableState {
  public:
    // Nothing is clamped here, as the state knows no layout; the scrollable clamps the offset when
    // it next reads it.
    void scroll_to(Vector offset) override { offset_ = offset; }
    Vector offset() const override { return offset_; }

    Vector offset_;
    // Where a finger or the bar grab started: the pointer and the offset at that moment.
    std::optional<Point> drag_start;
    Vector drag_offset;
    // Tells a bar drag from a finger drag, which share drag_start and drag_offset.
    bool dragging_bar = false;
    // The pointer was over the area at the last pointer event (the scroller's look follows).
    bool hovered = false;
};

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The largest offset on each axis: zero where the content fits and never negative, which the
// std::clamp calls in clamp_offset depend on.
Vector overhang(Layout layout) {
    const Rect viewport = layout.bounds();
    const Rect content = layout.child(0).bounds();
    return {std::max(0.0f, content.width - viewport.width),
            std::max(0.0f, content.height - viewport.height)};
}

Vector clamp_offset(Vector offset, Vector max) {
    return {std::clamp(offset.x, 0.0f, max.x), std::clamp(offset.y, 0.0f, max.y)};
}

// The bar's thumb on the right edge, when the content is taller than the viewport.
std::optional<Rect> thumb(Layout layout, Vector offset) {
    const Rect viewport = layout.bounds();
    const float content_height = layout.child(0).bounds().height;
    if (content_height <= viewport.height || viewport.height <= 0) {
        return std::nullopt;
    }
    const float ratio = viewport.height / content_height;
    // With a viewport of 100 and content of 400, the thumb is 25 tall and travels 75, and an
    // offset of 150 out of 300 puts it 37.5 down. Content of 1000 would give a thumb of 10, which
    // is raised to 20.
    const float height = std::max(20.0f, viewport.height * ratio);
    const float travel = viewport.height - height;
    const float max = content_height - viewport.height;
    const float y = viewport.y + (max > 0 ? travel * offset.y / max : 0.0f);
    return Rect{viewport.right() - ScrollableBase::kBarWidthPx, y, ScrollableBase::kBarWidthPx,
                height};
}

}  // namespace

StateTag ScrollableBase::state_tag() const {
    return state_tag_of<ScrollState>();
}
std::any ScrollableBase::new_state() const {
    return ScrollState{};
}
std::vector<Tree> ScrollableBase::children() const {
    return {Tree::of(content_.widget())};
}
void ScrollableBase::diff(Tree& tree) const {
    tree.diff_children(std::span<const Element>(&content_, 1));
}

Vector ScrollableBase::clamped_offset(const Tree& tree, Layout layout) {
    return clamp_offset(tree.state_as<ScrollState>().offset_, overhang(layout));
}

Node ScrollableBase::layout(Tree& tree, Renderer& renderer, const Limits& limits) const {
    const Limits bounded = limits.width(width_).height(height_);
    const bool vertical = direction_ != ScrollDirection::Horizontal;
    const bool horizontal = direction_ != ScrollDirection::Vertical;
    // The content may grow without bound along the scrolled axes.
    const Limits content_limits({}, {horizontal ? kInfinity : bounded.max().width,
                                     vertical ? kInfinity : bounded.max().height});
    Node content = content_.widget().layout(tree.children[0], renderer, content_limits);
    // The area is resolved within its own limits even where the content was laid out far larger;
    // the difference becomes the overhang.
    const Size size = bounded.resolve(width_, height_, content.size());
    return Node::with_child(size, std::move(content));
}

void ScrollableBase::draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
                          Cursor cursor, const Rect& viewport) const {
    const Rect bounds = layout.bounds();
    const Rect visible = viewport.intersection(bounds);
    if (visible.width <= 0 || visible.height <= 0) {
        return;
    }
    const Vector offset = clamped_offset(tree, layout);
    // With an offset of 150, a pointer 40 below the top edge is at 190 in the content. Outside the
    // bounds the content gets no pointer, so parts scrolled out of sight do not react to it.
    const Cursor inner = cursor.is_over(bounds) ? cursor.shifted(offset) : Cursor::unavailable();
    renderer.with_clip(visible, [&] {
        renderer.with_translation(-offset, [&] {
            content_.widget().draw(tree.children[0], renderer, style, layout.child(0), inner,
                                   visible.translated(offset));
        });
    });
    // The thumb is drawn after the content and outside its clip and translation, so it stays on
    // top and does not scroll away.
    if (const auto bar = thumb(layout, offset)) {
        const Palette& palette = style.theme.palette;
        const bool active = tree.state_as<ScrollState>().dragging_bar || cursor.is_over(bounds);
        renderer.fill_quad(
            Quad{*bar, Radius::all(kBarRadiusPx), {}, {}},
            bar_color_.value_or(active ? palette.scroller_active : palette.scroller));
    }
}

void ScrollableBase::operate(Tree& tree, Layout layout, Renderer& renderer,
                             Operation& operation) const {
    auto& state = tree.state_as<ScrollState>();
    // The clamped offset is stored back because the operation receives the state itself and can
    // read it through offset().
    state.offset_ = clamp_offset(state.offset_, overhang(layout));
    operation.scrollable(state, id_ ? &*id_ : nullptr, layout.bounds(), layout.child(0).bounds(),
                         state.offset_);
    operation.traverse([&](Operation& op) {
        content_.widget().operate(tree.children[0], layout.child(0), renderer, op);
    });
}

void ScrollableBase::on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                              Renderer& renderer, Shell& shell, const Rect& viewport) const {
    auto& state = tree.state_as<ScrollState>();
    const Rect bounds = layout.bounds();
    const Vector max = overhang(layout);
    state.offset_ = clamp_offset(state.offset_, max);
    const bool over = cursor.is_over(bounds);
    const auto bar = thumb(layout, state.offset_);
    if ((std::holds_alternative<mouse::Event>(event) ||
         std::holds_alternative<touch::Event>(event)) &&
        over != state.hovered) {
        // The scroller darkens under the pointer and lightens when it leaves.
        state.hovered = over;
        if (bar) {
            shell.request_redraw();
        }
    }

    // The bar is grabbed before the content sees the press.
    if (bar && is_left_press(event) && cursor.is_over(bar->expanded(2)) &&
        !shell.is_event_captured()) {
        // The grab zone reaches 2 beyond the thumb on each side. Returning at once keeps the press
        // from content that lies under the bar.
        state.dragging_bar = true;
        state.drag_start = cursor.position();
        state.drag_offset = state.offset_;
        shell.capture_event();
        return;
    }
    // While the bar is held every event ends here, so the drag goes on when the pointer leaves the
    // area, and the content does not see the release. The early return also keeps the touch
    // branches from resetting drag_start, which the move step dereferences.
    if (state.dragging_bar) {
        if (is_left_release(event)) {
            state.dragging_bar = false;
            state.drag_start.reset();
            shell.request_redraw();
            shell.capture_event();
        } else if (mouse_event<mouse::CursorMoved>(event) && cursor.position() && bar) {
            const float travel = bounds.height - bar->height;
            const float dy = cursor.position()->y - state.drag_start->y;
            // The inverse of thumb(): with a travel of 75 and an overhang of 300, moving the
            // pointer by 15 scrolls by 60. A thumb as tall as the area has no travel and leaves
            // the offset where the drag began.
            const float moved = travel > 0 ? dy * max.y / travel : 0.0f;
            // Counted from the start of the drag, not added up step by step, so a pointer that
            // overshoots the end and comes back meets the thumb at the same spot.
            state.offset_ = clamp_offset(state.drag_offset + Vector{0, moved}, max);
            shell.request_redraw();
            shell.capture_event();
        }
        return;
    }

    const Cursor inner = over ? cursor.shifted(state.offset_) : Cursor::unavailable();
    content_.widget().on_event(tree.children[0], event, layout.child(0), inner, renderer, shell,
                               viewport.intersection(bounds).translated(state.offset_));
    // The content goes first: an inner scrollable that takes the wheel keeps this one still.
    if (shell.is_event_captured()) {
        return;
    }
    auto scroll_by = [&](Vector delta) {
        const Vector before = state.offset_;
        state.offset_ = clamp_offset(state.offset_ + delta, max);
        if (state.offset_ != before) {
            shell.request_redraw();
        }
        // Captured even when the offset is already at its end, so an enclosing scrollable does not
        // start to move once this one can go no further.
        shell.capture_event();
    };
    if (const auto* wheel = mouse_event<mouse::WheelScrolled>(event); wheel && over) {
        const float unit = wheel->in_pixels ? 1.0f : kLinePx;
        // A positive wheel delta lowers the offset, so a vertical delta of minus one line scrolls
        // down by kLinePx.
        Vector delta{-wheel->delta.x * unit, -wheel->delta.y * unit};
        if (direction_ == ScrollDirection::Horizontal && delta.x == 0) {
            delta = {delta.y, 0};
        }
        scroll_by(delta);
    } else if (const auto* press = touch_event<touch::FingerPressed>(event); press && over) {
        state.drag_start = press->position;
        state.drag_offset = state.offset_;
        shell.capture_event();
    } else if (const auto* moved = touch_event<touch::FingerMoved>(event);
               moved && state.drag_start) {
        // The content follows the finger: from a start offset of 100, a finger moved up by 30
        // gives 130. The finger need not stay over the area, so the drag goes on outside it.
        const Vector target = state.drag_offset + (*state.drag_start - moved->position);
        scroll_by(target - state.offset_);
    } else if (touch_event<touch::FingerLifted>(event) || touch_event<touch::FingerLost>(event)) {
        state.drag_start.reset();
    } else if (const auto* key = keyboard_event<keyboard::KeyPressed>(event)) {
        // Keys scroll the area under the pointer, or the one holding the focused widget.
        if (over || holds_focus(tree, layout, renderer)) {
            if (const auto to =
                    key_target(key->key, key->modifiers, state.offset_, bounds.size(), max)) {
                // Unlike the wheel, a key that moves nothing is not captured, which leaves it to
                // an enclosing scrollable.
                if (*to != state.offset_) {
                    state.offset_ = *to;
                    shell.request_redraw();
                    shell.capture_event();
                }
            }
        }
    }
}

bool ScrollableBase::holds_focus(Tree& tree, Layout layout, Renderer& renderer) const {
    QueryFocused query;
    content_.widget().operate(tree.children[0], layout.child(0), renderer, query);
    return query.focused().has_value();
}

std::optional<Vector> ScrollableBase::key_target(const Key& key, Modifiers modifiers, Vector offset,
                                                 Size viewport, Vector max) const {
    // Shift is not tested, so it does not stop a key from scrolling.
    if (modifiers.command() || modifiers.alt || modifiers.logo) {
        return std::nullopt;
    }
    // The axis the keys move: across for a horizontal area, down otherwise.
    const bool across = direction_ == ScrollDirection::Horizontal;
    // A page is one line short of the viewport, which keeps a line of the old view in sight, and
    // is at least one line in a very small area.
    const float page = std::max(kLinePx, (across ? viewport.width : viewport.height) - kLinePx);
    auto along = [&](float to) {
        return clamp_offset(across ? Vector{to, offset.y} : Vector{offset.x, to}, max);
    };
    const float current = across ? offset.x : offset.y;
    const float end = across ? max.x : max.y;
    if (is_named(key, NamedKey::ArrowDown) && !across) {
        return along(current + kLinePx);
    }
    if (is_named(key, NamedKey::ArrowUp) && !across) {
        return along(current - kLinePx);
    }
    // In an area that scrolls both ways along() moves vertically, so the sideways keys set x
    // directly.
    if (is_named(key, NamedKey::ArrowRight) && direction_ != ScrollDirection::Vertical) {
        return clamp_offset({offset.x + kLinePx, offset.y}, max);
    }
    if (is_named(key, NamedKey::ArrowLeft) && direction_ != ScrollDirection::Vertical) {
        return clamp_offset({offset.x - kLinePx, offset.y}, max);
    }
    if (is_named(key, NamedKey::PageDown)) {
        return along(current + page);
    }
    if (is_named(key, NamedKey::PageUp)) {
        return along(current - page);
    }
    if (is_named(key, NamedKey::Home)) {
        return along(0.0f);
    }
    if (is_named(key, NamedKey::End)) {
        return along(end);
    }
    return std::nullopt;
}

Interaction ScrollableBase::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                              const Rect& viewport, Renderer& renderer) const {
    const Rect bounds = layout.bounds();
    const Vector offset = clamped_offset(tree, layout);
    if (const auto bar = thumb(layout, offset); bar && cursor.is_over(bar->expanded(2))) {
        // Idle and not None: a StackBase takes anything but None as covering, which hides the
        // pointer from the layers beneath the thumb.
        return Interaction::Idle;
    }
    const Cursor inner = cursor.is_over(bounds) ? cursor.shifted(offset) : Cursor::unavailable();
    return content_.widget().mouse_interaction(tree.children[0], layout.child(0), inner,
                                               viewport.intersection(bounds).translated(offset),
                                               renderer);
}

void ScrollableBase::overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation,
                             std::vector<Overlay>& out) const {
    const Vector offset = clamped_offset(tree, layout);
    // Overlays already in the list come from elsewhere and must not move with this content.
    const std::size_t first = out.size();
    content_.widget().overlay(tree.children[0], layout.child(0), renderer, translation - offset,
                              out);
    // Overlays of scrolled content move with it.
    for (std::size_t i = first; i < out.size(); ++i) {
        out[i].position = out[i].position - offset;
    }
}

namespace {

// Holds nothing: its type alone sets the tag of a ResponsiveBase node.
struct ResponsiveState {};

}  // namespace

StateTag ResponsiveBase::state_tag() const {
    return state_tag_of<ResponsiveState>();
}
std::any ResponsiveBase::new_state() const {
    return ResponsiveState{};
}
// The content exists only once laid out; its node is reconciled then.
void ResponsiveBase::diff(Tree&) const {}

Node ResponsiveBase::layout(Tree& tree, Renderer& renderer, const Limits& limits) const {
    const Size size = limits.resolve(Length::fill(), Length::fill(), {});
    // The view is built anew at each layout, from the space available and not from what the
    // content needs.
    content_.emplace(view_(size));
    if (tree.children.empty()) {
        tree.children.push_back(Tree::of(content_->widget()));
    } else {
        tree.children.resize(1);
        // Reconciling the node instead of replacing it lets the content's state live on from one
        // layout to the next.
        tree.children[0].diff(content_->widget());
    }
    Node content = content_->widget().layout(tree.children[0], renderer, Limits({}, size));
    return Node::with_child(size, std::move(content));
}

void ResponsiveBase::draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
                          Cursor cursor, const Rect& viewport) const {
    // A widget not yet laid out has no content_, though its tree node may still hold a child from
    // an earlier view. The check therefore looks at content_ and not at the tree.
    if (content_) {
        content_->widget().draw(tree.children[0], renderer, style, layout.child(0), cursor,
                                viewport);
    }
}

void ResponsiveBase::operate(Tree& tree, Layout layout, Renderer& renderer,
                             Operation& operation) const {
    if (content_) {
        content_->widget().operate(tree.children[0], layout.child(0), renderer, operation);
    }
}

void ResponsiveBase::on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                              Renderer& renderer, Shell& shell, const Rect& viewport) const {
    if (content_) {
        content_->widget().on_event(tree.children[0], event, layout.child(0), cursor, renderer,
                                    shell, viewport);
    }
}

Interaction ResponsiveBase::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                              const Rect& viewport, Renderer& renderer) const {
    return content_ ? content_->widget().mouse_interaction(tree.children[0], layout.child(0),
                                                           cursor, viewport, renderer)
                    : Interaction::None;
}

void ResponsiveBase::overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation,
                             std::vector<Overlay>& out) const {
    if (content_) {
        content_->widget().overlay(tree.children[0], layout.child(0), renderer, translation, out);
    }
}

}  // namespace qm::ui
