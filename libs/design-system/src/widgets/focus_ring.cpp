/*
 * Makes its content focusable when a key handler is set, and draws a ring around it while it has
 * the focus. Focus lives in the tree state, where mouse presses and operations can reach it. Key
 * presses go to the handler first and reach the content only if the handler returns no messages.
 * Without a handler the wrapper passes everything through and gives up any focus it had.
 */
#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/design-system/widgets/focus_ring.hpp>

namespace qm::ds {

namespace {
constexpr float kRingGapPx = 4.0f;
constexpr float kRingWidthPx = 2.0f;
}  // namespace

ui::StateTag FocusRingBase::state_tag() const {
    return ui::state_tag_of<FocusRingState>();
}
std::any FocusRingBase::new_state() const {
    return FocusRingState{};
}
std::vector<ui::Tree> FocusRingBase::children() const {
    return {ui::Tree::of(content_.widget())};
}
void FocusRingBase::diff(ui::Tree& tree) const {
    tree.diff_children(std::span<const ui::Element>(&content_, 1));
}

// The content's node is returned as it is, with no node added around it, so the other methods hand
// their layout on unchanged instead of taking a child of it.
ui::Node FocusRingBase::layout(ui::Tree& tree, ui::Renderer& renderer,
                               const ui::Limits& limits) const {
    return content_.widget().layout(tree.children[0], renderer, limits);
}

void FocusRingBase::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
                         ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const {
    content_.widget().draw(tree.children[0], renderer, style, layout, cursor, viewport);
    // Drawn after the content and outside its bounds, so the ring takes no space in the layout.
    // The corner radius grows by the same gap to keep the curves parallel: a radius of 12 becomes
    // 16.
    if (key_handler_ && tree.state_as<FocusRingState>().focused) {
        renderer.fill_quad(
            ui::Quad{layout.bounds().expanded(kRingGapPx),
                     ui::Radius::all(radius_ + kRingGapPx),
                     ui::Border{Palette::for_theme(style.theme.dark).focus, kRingWidthPx},
                     {}},
            ui::Color::transparent());
    }
}

void FocusRingBase::operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                            ui::Operation& operation) const {
    // Without a handler the id is still reported, but as a container, so a focus operation finds
    // nothing to focus at this level.
    if (key_handler_) {
        operation.focusable(tree.state_as<FocusRingState>(), &id_, layout.bounds());
    } else {
        operation.container(&id_, layout.bounds());
    }
    operation.traverse([&](ui::Operation& op) {
        content_.widget().operate(tree.children[0], layout, renderer, op);
    });
}

void FocusRingBase::on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                             ui::Cursor cursor, ui::Renderer& renderer, ui::Shell& shell,
                             const ui::Rect& viewport) const {
    auto& state = tree.state_as<FocusRingState>();
    const auto forward = [&] {
        content_.widget().on_event(tree.children[0], event, layout, cursor, renderer, shell,
                                   viewport);
    };
    // The handler can disappear between rebuilds while the state stays, so a leftover focus is
    // dropped here and the ring is redrawn away.
    if (!key_handler_) {
        if (state.focused) {
            state.focused = false;
            shell.request_redraw();
        }
        forward();
        return;
    }
    // A press of any mouse button moves the focus: inside the bounds it is gained, outside it is
    // lost. The press itself still goes on to the content.
    if (ui::mouse_event<ui::mouse::ButtonPressed>(event) != nullptr) {
        const bool inside = cursor.is_over(layout.bounds());
        if (inside != state.focused) {
            state.focused = inside;
            shell.request_redraw();
        }
    } else if (const auto* key = ui::keyboard_event<ui::keyboard::KeyPressed>(event);
               key != nullptr && state.focused && !shell.is_event_captured()) {
        // An empty list means that the handler has no use for this key, which then falls through
        // to the content. Otherwise the event is captured and the content does not see it.
        std::vector<ui::Message> messages = key_handler_(key->key);
        if (!messages.empty()) {
            for (ui::Message& message : messages) {
                shell.publish(std::move(message));
            }
            shell.capture_event();
            return;
        }
    }
    forward();
}

ui::Interaction FocusRingBase::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                 ui::Cursor cursor, const ui::Rect& viewport,
                                                 ui::Renderer& renderer) const {
    return content_.widget().mouse_interaction(tree.children[0], layout, cursor, viewport,
                                               renderer);
}

void FocusRingBase::overlay(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                            ui::Vector translation, std::vector<ui::Overlay>& out) const {
    content_.widget().overlay(tree.children[0], layout, renderer, translation, out);
}

}  // namespace qm::ds
