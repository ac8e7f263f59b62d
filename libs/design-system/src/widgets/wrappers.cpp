/*
 * Thin wrappers that hand each call on to their content and change one thing on the way: who else
 * sees a press or sets the cursor, what is painted beneath, or whether the content looks and
 * reports itself as operable.
 */
#include <quillmarsh/design-system/widgets/wrappers.hpp>

#include "widgets/report_filter.hpp"

namespace qm::ds {

void ClickBlockerBase::on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                                ui::Cursor cursor, ui::Renderer& renderer, ui::Shell& shell,
                                const ui::Rect& viewport) const {
    // The content handles the event before it is captured, so buttons inside still work; capturing
    // first would mark the press as taken before they saw it.
    content().widget().on_event(tree, event, layout, cursor, renderer, shell, viewport);
    if (ui::mouse_event<ui::mouse::ButtonPressed>(event) != nullptr &&
        cursor.is_over(layout.bounds())) {
        shell.capture_event();
    }
}

ui::Interaction ClickBlockerBase::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                    ui::Cursor cursor, const ui::Rect& viewport,
                                                    ui::Renderer& renderer) const {
    const ui::Interaction inner =
        content().widget().mouse_interaction(tree, layout, cursor, viewport, renderer);
    if (inner != ui::Interaction::None) {
        return inner;
    }
    // The plain arrow, so the widgets underneath cannot set the cursor either.
    return cursor.is_over(layout.bounds()) ? ui::Interaction::Idle : ui::Interaction::None;
}

// The shadow is the content's own rectangle moved by the offset, painted first so that the content
// covers it. It takes no part in layout here.
void ShadowBoxBase::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
                         ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const {
    const UiTheme theme{.dark = style.theme.dark, .reduce_motion = style.theme.reduce_motion};
    renderer.fill_quad(
        ui::Quad{
            layout.bounds().translated({offset_.x, offset_.y}), ui::Radius::all(radius_), {}, {}},
        shadow_color_(theme));
    content().widget().draw(tree, renderer, style, layout, cursor, viewport);
}

void Inert::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
                 ui::Layout layout, ui::Cursor, const ui::Rect& viewport) const {
    // With no cursor position to test against, the content cannot draw itself as hovered.
    content().widget().draw(tree, renderer, style, layout, ui::Cursor::unavailable(), viewport);
}

void Inert::operate(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                    ui::Operation& operation) const {
    // The filter stands between the content and the caller's operation, and lives only for this
    // call.
    ReportFilter disabled(operation, {.disable_controls = true});
    content().widget().operate(tree, layout, renderer, disabled);
}

}  // namespace qm::ds
