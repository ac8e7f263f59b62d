#pragma once

// A mascot as an element: its SVG document made once for each theme, the current theme's
// drawn over a square of the mascot's size.
//
//     ds::mascot_image({.size = 53.333f, .tilt = -6, .kind = 10, .sticker = true})

#include <quillmarsh/design-system/mascots.hpp>
#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ds {

class MascotPicture final : public ui::Widget {
  public:
    using message_type = ui::NoMessage;
    MascotPicture(ui::SvgHandle light, ui::SvgHandle dark, float size)
        : light_(std::move(light)), dark_(std::move(dark)), size_(size) {}

    ui::Lengths size() const override {
        return {ui::Length::fixed(size_), ui::Length::fixed(size_)};
    }
    ui::Node layout(ui::Tree& tree, ui::Renderer& renderer,
                    const ui::Limits& limits) const override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
              ui::Layout layout, ui::Cursor cursor, const ui::Rect& viewport) const override;

  private:
    ui::SvgHandle light_;
    ui::SvgHandle dark_;
    float size_;
};

ui::ElementOf<ui::NoMessage> mascot_image(const MascotSpec& spec);

}  // namespace qm::ds
