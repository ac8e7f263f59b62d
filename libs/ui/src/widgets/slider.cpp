/*
 * Draws a horizontal slider and turns pointer movement into published values. A press inside the
 * bounds starts a drag, moves map the pointer's x through value_at, and on_event publishes what
 * on_change_ makes of the result. value_ is not written here: the widget shows the value it was
 * given. What lasts between events is the dragging flag in SliderState, which on_event sets and
 * which draw and mouse_interaction read.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/ui/widgets/slider.hpp>

namespace qm::ui {

namespace {

SliderStyle default_style(const Style& style, SliderStatus) {
    const Palette& p = style.theme.palette;
    return {.rail_filled = p.focus,
            .rail_unfilled = p.muted_text,
            .rail_width = 4.0f,
            .rail_border = {},
            .rail_radius = 2.0f,
            .handle_radius = 7.0f,
            .handle_background = p.surface,
            .handle_border = {p.border, 1.0f}};
}

// Gives how far value lies along the range, from 0 to 1: 30 in 20..60 gives 0.25. Writing the test
// as `!(max > min)` also catches NaN limits, and an empty or reversed range gives 0 instead of a
// division by zero.
float fraction(float value, float min, float max) {
    if (!(max > min) || !std::isfinite(value)) {
        return 0.0f;
    }
    return std::clamp((value - min) / (max - min), 0.0f, 1.0f);
}

}  // namespace

Node SliderBase::layout(Tree&, Renderer&, const Limits& limits) const {
    return Node::leaf(limits.resolve(width_, Length::fixed(height_), Size{0, height_}));
}

// Maps the pointer over the full width of bounds: with x 100 and width 200, a pointer at 150 gives
// t = 0.25, which in a range of 0..10 is 2.5 before slider_grid_value applies the step. The clamp
// matters during a drag, when the pointer may be far outside the slider.
float SliderBase::value_at(const Rect& bounds, float x) const {
    if (!(max_ > min_) || bounds.width <= 0) {
        return min_;
    }
    const float t = std::clamp((x - bounds.x) / bounds.width, 0.0f, 1.0f);
    return slider_grid_value(min_ + t * (max_ - min_), min_, max_, step_);
}

void SliderBase::operate(Tree&, Layout layout, Renderer&, Operation& operation) const {
    // The handlers are passed as pointers into this widget, null where none is set, so they are
    // good only while the widget lives.
    operation.control(ControlReport{.role = AccessibleRole::Slider,
                                    .enabled = static_cast<bool>(on_change_),
                                    .value = value_,
                                    .min = min_,
                                    .max = max_,
                                    .step = step_,
                                    .change = on_change_ ? &on_change_ : nullptr,
                                    .release = on_release_ ? &*on_release_ : nullptr},
                      nullptr, layout.bounds());
}

void SliderBase::draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
                      Cursor cursor, const Rect&) const {
    const Rect b = layout.bounds();
    // Dragging is tested first, so the look holds when the pointer leaves the slider in mid-drag.
    const SliderStatus status = tree.state_as<SliderState>().dragging ? SliderStatus::Dragged
                                : cursor.is_over(b)                   ? SliderStatus::Hovered
                                                                      : SliderStatus::Active;
    const SliderStyle look = style_ ? style_(style, status) : default_style(style, status);
    const float r = look.handle_radius;
    // The handle travels the width less its own diameter, so it stays inside the bounds at both
    // ends. With width 114 and radius 7 the travel is 100, and a fraction of 0.25 puts its left
    // edge at 25.
    const float offset = std::max(b.width - 2 * r, 0.0f) * fraction(value_, min_, max_);
    const float rail_top = b.y + (b.height - look.rail_width) / 2;
    renderer.fill_quad(Quad{Rect{b.x, rail_top, offset + r, look.rail_width},
                            Radius::all(look.rail_radius),
                            look.rail_border,
                            {}},
                       look.rail_filled);
    renderer.fill_quad(Quad{Rect{b.x + offset + r, rail_top, b.width - offset - r, look.rail_width},
                            Radius::all(look.rail_radius),
                            look.rail_border,
                            {}},
                       look.rail_unfilled);
    // Drawn last, to cover the point under its centre where the two rails meet.
    renderer.fill_quad(Quad{Rect{b.x + offset, b.y + b.height / 2 - r, 2 * r, 2 * r},
                            Radius::all(r),
                            look.handle_border,
                            {}},
                       look.handle_background);
}

void SliderBase::on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer&,
                          Shell& shell, const Rect&) const {
    auto& state = tree.state_as<SliderState>();
    const Rect bounds = layout.bounds();
    const auto change_to = [&](Point p) {
        const float value = value_at(bounds, p.x);
        // Moves that stay on the same grid value publish nothing.
        if (on_change_ && value != value_) {
            shell.publish(on_change_(value));
        }
    };
    if (is_left_press(event)) {
        // The cursor's position is dereferenced below, which relies on is_over being false when
        // there is none.
        if (shell.is_event_captured() || !cursor.is_over(bounds)) {
            return;
        }
        state.dragging = true;
        change_to(*cursor.position());
        shell.capture_event();
        shell.request_redraw();
    } else if (const auto* moved = mouse_event<mouse::CursorMoved>(event)) {
        // No bounds check here: once started, a drag follows the pointer anywhere until the
        // release.
        if (state.dragging) {
            change_to(moved->position);
            shell.capture_event();
        }
    } else if (is_left_release(event)) {
        if (state.dragging) {
            state.dragging = false;
            if (on_release_) {
                shell.publish(*on_release_);
            }
            shell.capture_event();
            shell.request_redraw();
        }
    }
}

Interaction SliderBase::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                          const Rect&, Renderer&) const {
    if (tree.state_as<SliderState>().dragging) {
        return Interaction::Grabbing;
    }
    return cursor.is_over(layout.bounds()) ? Interaction::Grab : Interaction::None;
}

}  // namespace qm::ui
