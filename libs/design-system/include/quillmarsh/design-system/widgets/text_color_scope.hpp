#pragma once

// Draws its content as in the light theme (reduce motion kept), optionally with a fixed
// default text colour: content on the bright stickers and tinted panels that look the same in
// both themes keeps its dark text. The content's overlays (a menu opened inside) are drawn in
// the light theme too, but keep the window's text colour. Everything but drawing is the
// content's.
//
//     ds::TextColorScope<Msg>(row, ds::kInk)

#include <optional>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/ui/widgets/wrapper.hpp>

namespace qm::ds {

class TextColorScopeBase : public ui::Wrapper {
  public:
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
              ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const override;
    void overlay(ui::Tree& tree, ui::Layout layout, ui::Renderer& renderer, ui::Vector translation,
                 std::vector<ui::Overlay>& out) const override;

  protected:
    TextColorScopeBase(ui::Element content, std::optional<Rgba8> text_color)
        : ui::Wrapper(std::move(content)), text_color_(text_color) {}

  private:
    std::optional<Rgba8> text_color_;
};

template <typename M = ui::Message>
class TextColorScope final : public TextColorScopeBase {
  public:
    using message_type = M;
    explicit TextColorScope(ui::ElementOf<M> content, std::optional<Rgba8> text_color = {})
        : TextColorScopeBase(ui::Element(std::move(content)), text_color) {}
};

}  // namespace qm::ds
