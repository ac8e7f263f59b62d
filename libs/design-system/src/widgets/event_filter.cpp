/*
 * Stands between a subtree and its events, using a predicate to choose which events the content
 * receives. Settings decide separately whether the content may hold the focus and whether its
 * overlays appear. When focus is not kept, it is cleared during event handling and hidden from
 * operations, so both paths have to agree.
 */
#include <quillmarsh/design-system/widgets/event_filter.hpp>

#include "widgets/report_filter.hpp"

namespace qm::ds {

bool window_events_only(const ui::Event& event) {
    return std::holds_alternative<ui::window::Event>(event);
}

// Key presses, key releases and the wheel are held back, while mouse buttons and movement still
// reach the content, so dragging works.
bool slider_events(const ui::Event& event) {
    return ui::keyboard_event<ui::keyboard::KeyPressed>(event) == nullptr &&
           ui::keyboard_event<ui::keyboard::KeyReleased>(event) == nullptr &&
           ui::mouse_event<ui::mouse::WheelScrolled>(event) == nullptr;
}

bool inactive_field_events(const ui::Event& event) {
    return ui::keyboard_event<ui::keyboard::KeyPressed>(event) == nullptr &&
           ui::keyboard_event<ui::keyboard::KeyReleased>(event) == nullptr &&
           ui::mouse_event<ui::mouse::ButtonPressed>(event) == nullptr &&
           ui::touch_event<ui::touch::FingerPressed>(event) == nullptr;
}

bool all_events(const ui::Event&) {
    return true;
}

void EventFilterBase::operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                              ui::Operation& operation) const {
    if (settings_.keep_focus) {
        content().widget().operate(tree, layout, renderer, operation);
        return;
    }
    // Content that takes no presses is there to be seen only (a page behind a dialog, an
    // element on its way out): its controls cannot be operated.
    static const ui::Event press{
        ui::mouse::Event{ui::mouse::ButtonPressed{ui::mouse::Button::Left}}};
    // The filter is probed with a sample left press: window_events_only rejects it, so controls
    // are reported as disabled, while slider_events accepts it and they stay enabled.
    ReportFilter hidden(operation,
                        {.hide_focus = true, .unfocus = true, .disable_controls = !filter_(press)});
    content().widget().operate(tree, layout, renderer, hidden);
}

void EventFilterBase::on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                               ui::Cursor cursor, ui::Renderer& renderer, ui::Shell& shell,
                               const ui::Rect& viewport) const {
    if (!settings_.keep_focus) {
        // Whatever the event, nothing inside keeps the focus.
        ui::Unfocus unfocus;
        content().widget().operate(tree, layout, renderer, unfocus);
    }
    // The unfocus pass above has already run, so a rejected event still clears the focus.
    if (filter_(event)) {
        content().widget().on_event(tree, event, layout, cursor, renderer, shell, viewport);
    }
}

void EventFilterBase::overlay(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                              ui::Vector translation, std::vector<ui::Overlay>& out) const {
    if (settings_.show_overlay) {
        content().widget().overlay(tree, layout, renderer, translation, out);
    }
}

}  // namespace qm::ds
