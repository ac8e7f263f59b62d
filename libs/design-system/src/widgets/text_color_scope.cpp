#include <quillmarsh/design-system/widgets/text_color_scope.hpp>

namespace qm::ds {

void TextColorScopeBase::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
                              ui::Layout layout, ui::Cursor cursor,
                              const ui::Rect& viewport) const {
    ui::Style light = style;
    light.theme = ui::Theme::of(false, style.theme.reduce_motion);
    light.text_color = text_color_.value_or(style.text_color);
    content().widget().draw(tree, renderer, light, layout, cursor, viewport);
}

}  // namespace qm::ds
