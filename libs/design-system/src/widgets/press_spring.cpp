/*
 * Animates content on hover and press with two springs kept in the tree state. Events set the
 * spring targets, redraw events advance the positions, and drawing turns the positions into an
 * offset, a slight shrink and, if set, a hard shadow. A changed target requests the first redraw,
 * and each redraw requests another while the springs still move. Layout and hit testing use the
 * resting bounds, so the motion does not shift the area that reacts.
 */
#include <array>
#include <cmath>

#include <quillmarsh/design-system/widgets/press_spring.hpp>

#include "press_events.hpp"

namespace qm::ds {

namespace {

constexpr float kTargetEpsilon = 1.1920929e-7f;
constexpr float kSquash = 0.04f;

// Aims a spring at a target; says whether the target changed.
bool retarget(ui::motion::WidgetSpring& spring, float target, bool reduce_motion) {
    if (!(std::fabs(spring.target - target) > kTargetEpsilon)) {
        return false;
    }
    spring.target = target;
    // With reduced motion the spring jumps to its target, and the cleared velocity leaves nothing
    // to carry it on.
    if (reduce_motion) {
        spring.position = target;
        spring.velocity = 0.0f;
    }
    return true;
}

}  // namespace

// A full press shrinks the content to 0.96 and half a press to 0.98. The clamp keeps a spring that
// overshoots from shrinking it further or enlarging it.
float press_scale(float press) {
    if (!std::isfinite(press)) {
        return 1.0f;
    }
    return 1.0f - kSquash * std::clamp(press, 0.0f, 1.0f);
}

ui::StateTag PressSpringBase::state_tag() const {
    return ui::state_tag_of<PressSpringState>();
}
std::any PressSpringBase::new_state() const {
    return PressSpringState{};
}
std::vector<ui::Tree> PressSpringBase::children() const {
    return {ui::Tree::of(content_.widget())};
}
void PressSpringBase::diff(ui::Tree& tree) const {
    tree.diff_children(std::span<const ui::Element>(&content_, 1));
}

// The outer node has the content's size and holds it as child 0, which the other methods expect.
ui::Node PressSpringBase::layout(ui::Tree& tree, ui::Renderer& renderer,
                                 const ui::Limits& limits) const {
    ui::Node content = content_.widget().layout(tree.children[0], renderer, limits);
    content.move_to({0, 0});
    const ui::Size size = content.size();
    return ui::Node::with_child(size, std::move(content));
}

void PressSpringBase::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
                           ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const {
    const auto& state = tree.state_as<PressSpringState>();
    const ui::Rect bounds = layout.bounds();
    const float hover = state.hover.position;
    const float press = state.press.position;
    // Without a hard shadow, a full press moves the content by one unit right and down, and hover
    // has no effect.
    ui::Vector offset{press, press};
    if (settings_.hard_shadow) {
        const ShadowOffset s = *settings_.hard_shadow;
        const Rgba8 color = settings_.shadow_color ? settings_.shadow_color(style.theme.dark)
                                                   : Palette::for_theme(style.theme.dark).ink;
        // The shadow is filled first and at the resting bounds, so it lies under the content and
        // stays still while the content moves.
        renderer.fill_quad(
            ui::Quad{bounds.translated({s.x, s.y}), ui::Radius::all(settings_.radius), {}, {}},
            color);
        // Hover lifts the content by one unit and a press pushes it towards the shadow. For a
        // shadow at (4, 4), hover alone gives (-1, -1), and hover with a full press gives (3, 3).
        offset = ui::Vector{press * s.x - hover, press * s.y - hover};
    }
    const float scale = press_scale(press);
    const auto draw_content = [&](ui::Cursor inner, const ui::Rect& inner_viewport) {
        content_.widget().draw(tree.children[0], renderer, style, layout.child(0), inner,
                               inner_viewport);
    };
    // The scale differs from 1 by more than 0.001 once press passes 0.025; below that a plain
    // translation is enough.
    if (std::fabs(scale - 1.0f) > 0.001f) {
        const auto t = ui::Transformation::scale_about(bounds.center(), scale, offset);
        const ui::Point a = t.inverse(viewport.position());
        const ui::Rect inner_viewport{a.x, a.y, viewport.width / scale, viewport.height / scale};
        // Drawing happens in transformed coordinates, so the cursor is mapped back for the
        // content's hover checks to match what is on screen. A cursor without a position is passed
        // on as it is.
        const ui::Cursor inner =
            cursor.position() ? ui::Cursor::at(t.inverse(*cursor.position())) : cursor;
        renderer.with_transformation(t, [&] { draw_content(inner, inner_viewport); });
    } else if (offset.x != 0.0f || offset.y != 0.0f) {
        renderer.with_translation(
            offset, [&] { draw_content(cursor.shifted(-offset), viewport.translated(-offset)); });
    } else {
        draw_content(cursor, viewport);
    }
}

void PressSpringBase::operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                              ui::Operation& operation) const {
    content_.widget().operate(tree.children[0], layout.child(0), renderer, operation);
}

void PressSpringBase::on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                               ui::Cursor cursor, ui::Renderer& renderer, ui::Shell& shell,
                               const ui::Rect& viewport) const {
    // The content first: whether it captured the event does not change the motion.
    content_.widget().on_event(tree.children[0], event, layout.child(0), cursor, renderer, shell,
                               viewport);
    auto& state = tree.state_as<PressSpringState>();
    // When not interactive, hovered stays false and pressed is cleared, so both springs return to
    // rest.
    bool hovered = false;
    if (settings_.interactive) {
        hovered = cursor.is_over(layout.bounds());
        // A press counts only over the bounds, but a release anywhere ends it, so the pressed
        // state does not stick after dragging away.
        if (is_press(event) && hovered) {
            state.pressed = true;
        } else if (is_release(event)) {
            state.pressed = false;
        }
    } else {
        state.pressed = false;
    }
    const bool reduce_motion = shell.theme().reduce_motion;
    bool changed = retarget(state.hover, hovered ? 1.0f : 0.0f, reduce_motion);
    // The call stands before the || so that it runs even when the hover target has already
    // changed. Dragging off while pressed releases the spring, and coming back presses it again.
    changed =
        retarget(state.press, state.pressed && hovered ? 1.0f : 0.0f, reduce_motion) || changed;
    if (const auto* redraw = ui::window_event<ui::window::RedrawRequested>(event)) {
        // Both springs advance together on one clock. The array holds copies, so the results must
        // be written back to the state.
        std::array springs{state.hover, state.press};
        const bool moving = ui::motion::step_spring_group(state.clock, springs, redraw->now);
        state.hover = springs[0];
        state.press = springs[1];
        if (moving) {
            shell.request_redraw();
        }
    } else if (changed) {
        shell.request_redraw();
    }
}

ui::Interaction PressSpringBase::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                   ui::Cursor cursor, const ui::Rect& viewport,
                                                   ui::Renderer& renderer) const {
    return content_.widget().mouse_interaction(tree.children[0], layout.child(0), cursor, viewport,
                                               renderer);
}

void PressSpringBase::overlay(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                              ui::Vector translation, std::vector<ui::Overlay>& out) const {
    content_.widget().overlay(tree.children[0], layout.child(0), renderer, translation, out);
}

}  // namespace qm::ds
