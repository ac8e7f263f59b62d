/*
 * Draws the wrapped content, and the overlays it opens, in the light theme whatever theme
 * surrounds it, carrying the reduced-motion setting over.
 */
#include <quillmarsh/design-system/widgets/text_color_scope.hpp>

namespace qm::ds {

void TextColorScopeBase::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
                              ui::Layout layout, ui::Cursor cursor,
                              const ui::Rect& viewport) const {
    ui::Style light = style;
    light.theme = ui::Theme::of(false, style.theme.reduce_motion);
    // Without a colour of its own the scope passes the inherited one on.
    light.text_color = text_color_.value_or(style.text_color);
    content().widget().draw(tree, renderer, light, layout, cursor, viewport);
}

void TextColorScopeBase::overlay(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer,
                                 ui::Vector translation, std::vector<ui::Overlay>& out) const {
    // Entries before this index were there already, so only those the content appends get wrapped.
    const std::size_t first = out.size();
    content().widget().overlay(tree, layout, renderer, translation, out);
    for (std::size_t i = first; i < out.size(); ++i) {
        out[i].restyle = [inner = std::move(out[i].restyle)](const ui::Style& style) {
            // An inner restyle runs first, so this scope's light theme wins over the theme it
            // chose.
            ui::Style light = inner ? inner(style) : style;
            light.theme = ui::Theme::of(false, light.theme.reduce_motion);
            return light;
        };
    }
}

}  // namespace qm::ds
