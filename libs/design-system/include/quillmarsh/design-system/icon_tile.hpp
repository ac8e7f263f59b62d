#pragma once

// The list row with a tilted icon tile: a 36-px square in an accent's Solid colours with one
// glyph, turned by +6 or −6 degrees (by the parity of the label's byte sum, so each row keeps
// its own stable tilt), then the label and an optional trailing element at the row's end.
//
//     ds::icon_tile_row<Msg>("Microphone", toggle, ds::Accent::Lime, ds::Icon::Mic)

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/ui/widgets/canvas.hpp>

namespace qm::ds {

class IconTileProgram final : public ui::canvas::Program {
  public:
    IconTileProgram(float degrees, Icon icon, Accent accent)
        : degrees_(degrees), icon_(icon), accent_(accent) {}
    ui::StateTag state_tag() const override;
    std::any new_state() const override;
    void draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
              const ui::Rect& bounds, ui::Cursor cursor) const override;

  private:
    // What the drawing follows: the theme and the fields.
    using TileLook = std::tuple<bool, float, Icon, Accent>;

    float degrees_;
    Icon icon_;
    Accent accent_;
};

// +6 degrees when the label's bytes add up to an odd number, else −6.
float icon_tile_tilt(std::string_view label);
// The side of a tile's canvas: the turned 36-px tile plus 2 px of shadow.
float icon_tile_side(float degrees);

ui::Element icon_tile_row_erased(std::string label, std::optional<ui::Element> trailing,
                                 Accent accent, std::optional<Icon> icon);

template <typename M>
ui::ElementOf<M> icon_tile_row(std::string label, std::optional<ui::ElementOf<M>> trailing,
                               Accent accent, std::optional<Icon> icon) {
    std::optional<ui::Element> erased;
    if (trailing) {
        erased.emplace(std::move(*trailing));
    }
    return ui::ElementOf<M>::trusting(
        icon_tile_row_erased(std::move(label), std::move(erased), accent, icon));
}

}  // namespace qm::ds
