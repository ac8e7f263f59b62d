#include <algorithm>

#include <quillmarsh/design-system/mascot_image.hpp>

namespace qm::ds {

ui::Node MascotPicture::layout(ui::Tree&, ui::Renderer&, const ui::Limits& limits) const {
    const auto side = [&](float min, float max) { return std::max(std::min(size_, max), min); };
    return ui::Node::leaf({side(limits.min().width, limits.max().width),
                           side(limits.min().height, limits.max().height)});
}

void MascotPicture::draw(const ui::Tree&, ui::Renderer& renderer, const ui::Style& style,
                         ui::Layout layout, ui::Cursor, const ui::Rect&) const {
    renderer.draw_svg(style.theme.dark ? dark_ : light_, layout.bounds(), std::nullopt);
}

ui::ElementOf<ui::NoMessage> mascot_image(const MascotSpec& spec) {
    return MascotPicture(ui::SvgHandle::from_memory(mascot_svg(spec, false)),
                         ui::SvgHandle::from_memory(mascot_svg(spec, true)), spec.size);
}

}  // namespace qm::ds
