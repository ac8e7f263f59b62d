/*
 * Holds two wrappers: one publishes a message on Escape, the other turns its whole area into a
 * press target around its content. Both let the content handle an event first and then look at
 * whether it was captured. The press area arms on a press and decides on the lift, keeping in its
 * tree state whether the content took the press, so that one click is not answered twice.
 */
#include <quillmarsh/design-system/widgets/key_shortcut.hpp>

#include "press_events.hpp"

namespace qm::ds {

namespace {

// The button or the finger lifted; a lost finger disarms the area on its own.
bool is_lift(const ui::Event& e) {
    return ui::is_left_release(e) || ui::touch_event<ui::touch::FingerLifted>(e) != nullptr;
}

}  // namespace

void KeyShortcutBase::on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                               ui::Cursor cursor, ui::Renderer& renderer, ui::Shell& shell,
                               const ui::Rect& viewport) const {
    // The content shares this widget's tree node and layout, and comes first so that an inner use
    // of Escape wins over this one.
    content().widget().on_event(tree, event, layout, cursor, renderer, shell, viewport);
    const auto* key = ui::keyboard_event<ui::keyboard::KeyPressed>(event);
    if (key != nullptr && ui::is_named(key->key, ui::NamedKey::Escape) &&
        !shell.is_event_captured() && on_escape_) {
        shell.publish(*on_escape_);
        shell.capture_event();
    }
}

ui::StateTag PressAreaBase::state_tag() const {
    return ui::state_tag_of<PressAreaState>();
}
std::any PressAreaBase::new_state() const {
    return PressAreaState{};
}
std::vector<ui::Tree> PressAreaBase::children() const {
    return {ui::Tree::of(content_.widget())};
}
void PressAreaBase::diff(ui::Tree& tree) const {
    tree.diff_children(std::span<const ui::Element>(&content_, 1));
}

// The content is placed at the origin of an outer node of the same size. The other methods rely on
// this shape when they take child 0 of the layout.
ui::Node PressAreaBase::layout(ui::Tree& tree, ui::Renderer& renderer,
                               const ui::Limits& limits) const {
    ui::Node content = content_.widget().layout(tree.children[0], renderer, limits);
    content.move_to({0, 0});
    const ui::Size size = content.size();
    return ui::Node::with_child(size, std::move(content));
}

void PressAreaBase::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
                         ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const {
    content_.widget().draw(tree.children[0], renderer, style, layout.child(0), cursor, viewport);
}

void PressAreaBase::operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                            ui::Operation& operation) const {
    content_.widget().operate(tree.children[0], layout.child(0), renderer, operation);
}

void PressAreaBase::on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                             ui::Cursor cursor, ui::Renderer& renderer, ui::Shell& shell,
                             const ui::Rect& viewport) const {
    if (layout.child_count() == 0) {
        return;
    }
    // Read before the content runs: afterwards, a capture by the content could not be told from
    // one made earlier by another widget.
    const bool captured_before = shell.is_event_captured();
    const ui::Layout inner_layout = layout.child(0);
    content_.widget().on_event(tree.children[0], event, inner_layout, cursor, renderer, shell,
                               viewport);
    auto& state = tree.state_as<PressAreaState>();
    const ui::Rect outer = layout.bounds();
    // The element inside (a centred button) is the content's first child when it has one.
    const ui::Rect inner = inner_layout.child_count() > 0 ? inner_layout.child(0).bounds() : outer;
    if (is_press(event)) {
        // A press that was already captured does not arm the area. The press is captured here even
        // if the content ignored it.
        if (!captured_before && cursor.is_over(outer)) {
            state.armed = true;
            state.content_took_press = shell.is_event_captured();
            shell.capture_event();
        }
    } else if (is_lift(event)) {
        // A lift without an armed press began elsewhere and is ignored.
        if (!state.armed) {
            return;
        }
        state.armed = false;
        // If the content took the press, a lift over the inner element is left to that element.
        // Pressing a centred button and lifting on the margin fires; lifting on the button does
        // not. When the content has no child, inner equals outer and this case cannot fire. If the
        // content ignored the press, a lift anywhere in the area fires.
        const bool fire = state.content_took_press ? cursor.is_over(outer) && !cursor.is_over(inner)
                                                   : cursor.is_over(outer);
        if (fire) {
            shell.publish(on_press_);
            shell.capture_event();
        }
    } else if (ui::touch_event<ui::touch::FingerLost>(event) != nullptr) {
        state.armed = false;
    }
}

ui::Interaction PressAreaBase::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                 ui::Cursor cursor, const ui::Rect& viewport,
                                                 ui::Renderer& renderer) const {
    const ui::Interaction inner = content_.widget().mouse_interaction(
        tree.children[0], layout.child(0), cursor, viewport, renderer);
    // The content's own cursor shape wins; the pointer fills in for the rest of the area.
    if (inner != ui::Interaction::None) {
        return inner;
    }
    return cursor.is_over(layout.bounds()) ? ui::Interaction::Pointer : ui::Interaction::None;
}

void PressAreaBase::overlay(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                            ui::Vector translation, std::vector<ui::Overlay>& out) const {
    content_.widget().overlay(tree.children[0], layout.child(0), renderer, translation, out);
}

}  // namespace qm::ds
