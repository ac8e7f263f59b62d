/*
 * Turns pointer, touch and keyboard input on a wrapped content element into messages. A button
 * publishes on a release or a key, a mouse area on entering, leaving, moving, pressing and
 * releasing. Both keep their changing state in the `Tree`, because the widgets themselves are
 * const here and are made anew with each view. Events go to the content first, and one it captured
 * does not press the outer widget. The button gives its content a child layout of its own, while
 * the mouse area hands on the layout it got.
 */
#include <quillmarsh/ui/widgets/button.hpp>

namespace qm::ui {

namespace {

// Operations reach the focus through `Focusable`, so `focused` can change without an event passing
// through `on_event`.
struct ButtonState final : Focusable {
    bool pressed = false;
    bool focused = false;
    // The status last drawn, so a change asks for a redraw.
    ButtonStatus last_status = ButtonStatus::Active;

    bool is_focused() const override { return focused; }
    void focus() override { focused = true; }
    void unfocus() override { focused = false; }
};

// The ring drawn around a focused button.
constexpr float kFocusRingGapPx = 2.0f;
constexpr float kFocusRingWidthPx = 2.0f;

// With command or alt held the keys do not activate the button, which leaves such combinations to
// others.
bool is_activation_key(const Event& e) {
    const auto* key = keyboard_event<keyboard::KeyPressed>(e);
    return key != nullptr && !key->modifiers.command() && !key->modifiers.alt &&
           (is_named(key->key, NamedKey::Space) || is_named(key->key, NamedKey::Enter));
}

// A finger counts like the left mouse button, so the code below treats both alike.
bool is_press(const Event& e) {
    return is_left_press(e) || touch_event<touch::FingerPressed>(e) != nullptr;
}
bool is_release(const Event& e) {
    return is_left_release(e) || touch_event<touch::FingerLifted>(e) != nullptr;
}

}  // namespace

StateTag ButtonBase::state_tag() const {
    return state_tag_of<ButtonState>();
}
std::any ButtonBase::new_state() const {
    return ButtonState{};
}
// The content is the one child. Other methods use `tree.children[0]` without a check and rely on
// this and on `diff`.
std::vector<Tree> ButtonBase::children() const {
    return {Tree::of(content_.widget())};
}
void ButtonBase::diff(Tree& tree) const {
    tree.diff_children(std::span<const Element>(&content_, 1));
}

Node ButtonBase::layout(Tree& tree, Renderer& renderer, const Limits& limits) const {
    return positioned(limits.width(width_).height(height_), width_, height_, padding_,
                      Alignment::Start, Alignment::Start, [&](const Limits& l) {
                          return content_.widget().layout(tree.children[0], renderer, l);
                      });
}

ButtonStatus ButtonBase::status(const Tree& tree, Layout layout, Cursor cursor) const {
    if (!on_press_) {
        return ButtonStatus::Disabled;
    }
    // `pressed` stays set until the release, so dragging out of a held button shows Active and
    // coming back shows Pressed again.
    if (cursor.is_over(layout.bounds())) {
        return tree.state_as<ButtonState>().pressed ? ButtonStatus::Pressed : ButtonStatus::Hovered;
    }
    return ButtonStatus::Active;
}

void ButtonBase::draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
                      Cursor cursor, const Rect& viewport) const {
    const Rect bounds = layout.bounds();
    // A copy, because the look may change the text colour for the content alone; the focus ring
    // below still takes its colour from the outer style.
    Style inner = style;
    Radius radius;
    if (style_) {
        const ContainerStyle look = style_(style, status(tree, layout, cursor));
        renderer.fill_quad(Quad{bounds, look.radius, look.border, look.shadow},
                           look.background.value_or(Color::transparent()));
        if (look.text_color) {
            inner.text_color = *look.text_color;
        }
        radius = look.radius;
    }
    auto draw_content = [&](const Rect& clip) {
        content_.widget().draw(tree.children[0], renderer, inner, layout.child(0), cursor, clip);
    };
    if (clip_) {
        // Cutting the bounds down to the viewport gives the content the smaller of the two areas,
        // so it can also skip what lies outside.
        const Rect clip = viewport.intersection(bounds);
        renderer.with_clip(clip, [&] { draw_content(clip); });
    } else {
        draw_content(viewport);
    }
    if (focus_ring_ && on_press_ && tree.state_as<ButtonState>().focused) {
        // A gap of 2 and a width of 2 put the ring's quad 4 px outside the bounds. Each corner
        // radius grows by the same 4, so 6 becomes 10 and the ring stays parallel to the button's
        // edge.
        auto grown = [](float r) { return r + kFocusRingGapPx + kFocusRingWidthPx; };
        renderer.fill_quad(Quad{bounds.expanded(kFocusRingGapPx + kFocusRingWidthPx),
                                Radius{grown(radius.top_left), grown(radius.top_right),
                                       grown(radius.bottom_right), grown(radius.bottom_left)},
                                Border{style.theme.palette.focus, kFocusRingWidthPx},
                                {}},
                           Color::transparent());
    }
}

void ButtonBase::operate(Tree& tree, Layout layout, Renderer& renderer,
                         Operation& operation) const {
    // An enabled button takes the keyboard focus; a disabled one is only a container.
    const WidgetId* id = id_ ? &*id_ : nullptr;
    auto& state = tree.state_as<ButtonState>();
    if (on_press_) {
        operation.focusable(state, id, layout.bounds());
    } else {
        operation.container(id, layout.bounds());
    }
    // The pointers lead into the tree's state and this widget, so an operation that keeps them may
    // use them only while both exist.
    operation.control(ControlReport{.role = AccessibleRole::Button,
                                    .enabled = on_press_.has_value(),
                                    .focus = on_press_ ? &state : nullptr,
                                    .press = on_press_ ? &*on_press_ : nullptr},
                      id, layout.bounds());
    operation.traverse([&](Operation& op) {
        content_.widget().operate(tree.children[0], layout.child(0), renderer, op);
    });
}

void ButtonBase::on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                          Renderer& renderer, Shell& shell, const Rect& viewport) const {
    // The content goes first, so a button nested inside can capture a press before this one reacts
    // to it.
    content_.widget().on_event(tree.children[0], event, layout.child(0), cursor, renderer, shell,
                               viewport);
    auto& state = tree.state_as<ButtonState>();
    const bool over = cursor.is_over(layout.bounds());
    // A press inside focuses the button, a press anywhere else takes the focus away.
    if (is_press(event) && state.focused != (over && on_press_ && !shell.is_event_captured())) {
        state.focused = !state.focused;
        shell.request_redraw();
    }
    if (!shell.is_event_captured() && on_press_) {
        if (is_press(event) && over) {
            // Nothing is published yet; the press only arms the button, and the release decides.
            state.pressed = true;
            shell.capture_event();
        } else if (is_activation_key(event) && state.focused) {
            shell.publish(*on_press_);
            shell.capture_event();
        } else if (is_release(event) && state.pressed) {
            state.pressed = false;
            // A release outside cancels the press without a message. It is captured all the same,
            // because the press belonged to this button.
            if (over) {
                shell.publish(*on_press_);
            }
            shell.capture_event();
        } else if (touch_event<touch::FingerLost>(event) != nullptr) {
            // A lost finger ends the press without a message and leaves the event uncaptured.
            state.pressed = false;
        }
    }
    // An update may disable the button while it is held or focused. Without this the old state
    // would still be there once it is enabled again.
    if (!on_press_) {
        state.pressed = false;
        state.focused = false;
    }
    // Compared after the changes above, so hovering, pressing and being disabled all show up here.
    // A press on a hovered button, for example, turns Hovered into Pressed and asks for one
    // redraw.
    const ButtonStatus now = status(tree, layout, cursor);
    if (now != state.last_status) {
        state.last_status = now;
        shell.request_redraw();
    }
}

Interaction ButtonBase::mouse_interaction(const Tree&, Layout layout, Cursor cursor, const Rect&,
                                          Renderer&) const {
    return on_press_ && cursor.is_over(layout.bounds()) ? Interaction::Pointer : Interaction::None;
}

void ButtonBase::overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation,
                         std::vector<Overlay>& out) const {
    content_.widget().overlay(tree.children[0], layout.child(0), renderer, translation, out);
}

namespace {

// `last_position` is kept when the pointer leaves, so coming back to the very same point publishes
// no move.
struct MouseAreaState {
    bool hovered = false;
    std::optional<Point> last_position;
};

}  // namespace

StateTag MouseAreaBase::state_tag() const {
    return state_tag_of<MouseAreaState>();
}
std::any MouseAreaBase::new_state() const {
    return MouseAreaState{};
}
std::vector<Tree> MouseAreaBase::children() const {
    return {Tree::of(content_.widget())};
}
void MouseAreaBase::diff(Tree& tree) const {
    tree.diff_children(std::span<const Element>(&content_, 1));
}

Node MouseAreaBase::layout(Tree& tree, Renderer& renderer, const Limits& limits) const {
    return content_.widget().layout(tree.children[0], renderer, limits);
}

void MouseAreaBase::draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
                         Cursor cursor, const Rect& viewport) const {
    content_.widget().draw(tree.children[0], renderer, style, layout, cursor, viewport);
}

void MouseAreaBase::operate(Tree& tree, Layout layout, Renderer& renderer,
                            Operation& operation) const {
    content_.widget().operate(tree.children[0], layout, renderer, operation);
}

void MouseAreaBase::on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                             Renderer& renderer, Shell& shell, const Rect& viewport) const {
    content_.widget().on_event(tree.children[0], event, layout, cursor, renderer, shell, viewport);
    auto& state = tree.state_as<MouseAreaState>();
    const Rect bounds = layout.bounds();
    const bool over = cursor.is_over(bounds);
    // Found by comparison with the previous event, so an event of another kind can also bring an
    // enter or exit, for example after a new layout moved the area under a resting pointer.
    if (over != state.hovered) {
        state.hovered = over;
        if (over && on_enter_) {
            shell.publish(*on_enter_);
        } else if (!over && on_exit_) {
            shell.publish(*on_exit_);
        }
    }
    if (over && on_move_ && mouse_event<mouse::CursorMoved>(event) != nullptr) {
        // Dereferenced without a check, which relies on `over` being true here.
        const Point p = *cursor.position_in(bounds);
        if (state.last_position != p) {
            state.last_position = p;
            shell.publish(on_move_(p));
        }
    }
    // Entering, leaving and moving are told even if the content captured the event; presses and
    // releases are not.
    if (shell.is_event_captured() || !over) {
        return;
    }
    // Without a handler the event stays uncaptured and is left to others. No press is remembered,
    // so unlike with the button a release counts even when the press began elsewhere.
    if ((is_left_press(event) || touch_event<touch::FingerPressed>(event)) && on_press_) {
        shell.publish(*on_press_);
        shell.capture_event();
    } else if ((is_left_release(event) || touch_event<touch::FingerLifted>(event)) && on_release_) {
        shell.publish(*on_release_);
        shell.capture_event();
    } else if (const auto* press = mouse_event<mouse::ButtonPressed>(event);
               press && press->button == mouse::Button::Right && on_right_press_) {
        shell.publish(*on_right_press_);
        shell.capture_event();
    }
}

Interaction MouseAreaBase::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                             const Rect& viewport, Renderer& renderer) const {
    const Interaction content =
        content_.widget().mouse_interaction(tree.children[0], layout, cursor, viewport, renderer);
    // The content's own pointer shape wins; the area's applies only where the content asks for
    // none.
    if (content != Interaction::None || !interaction_ || !cursor.is_over(layout.bounds())) {
        return content;
    }
    return *interaction_;
}

void MouseAreaBase::overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation,
                            std::vector<Overlay>& out) const {
    content_.widget().overlay(tree.children[0], layout, renderer, translation, out);
}

}  // namespace qm::ui
