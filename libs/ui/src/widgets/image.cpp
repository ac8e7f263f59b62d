/*
 * Sizes and places pictures, images and SVGs alike: layout goes through fit_picture and drawing
 * through fit_into, and both ask the renderer for the natural size anew. When the renderer gives
 * no size, an empty one stands in, which turns off the ratio steps in both and lets the picture
 * take its whole bounds.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/ui/widgets/image.hpp>

namespace qm::ui {

Size fit_picture(Size natural, const Limits& limits, Length width, Length height) {
    const Limits bounded = limits.width(width).height(height);
    Size size = bounded.resolve(width, height, natural);
    // Keep the aspect ratio when one side was left to the picture.
    if (natural.width > 0 && natural.height > 0) {
        // With a natural size of 200 by 100 and a width resolved to 50, the ratio is 2 and the
        // height becomes 25. The limits win over the ratio where the two conflict. When both sides
        // shrink, or neither does, the resolved size stands.
        const float ratio = natural.width / natural.height;
        if (height.is_shrink() && !width.is_shrink()) {
            size.height =
                std::clamp(size.width / ratio, bounded.min().height, bounded.max().height);
        } else if (width.is_shrink() && !height.is_shrink()) {
            size.width = std::clamp(size.height * ratio, bounded.min().width, bounded.max().width);
        }
    }
    return size;
}

Rect fit_into(Size natural, const Rect& bounds, ContentFit fit) {
    if (fit == ContentFit::Fill || natural.width <= 0 || natural.height <= 0) {
        return bounds;
    }
    // The smaller scale lets the whole picture fit: 200 by 100 in an area of 100 by 100 is scaled
    // by 0.5 to 100 by 50 and placed 25 down.
    const float scale = std::min(bounds.width / natural.width, bounds.height / natural.height);
    const Size fitted{natural.width * scale, natural.height * scale};
    return {bounds.x + (bounds.width - fitted.width) / 2,
            bounds.y + (bounds.height - fitted.height) / 2, fitted.width, fitted.height};
}

Node Image::layout(Tree&, Renderer& renderer, const Limits& limits) const {
    const Size natural = renderer.image_size(handle_).value_or(Size{});
    return Node::leaf(fit_picture(natural, limits, width_, height_));
}

void Image::draw(const Tree&, Renderer& renderer, const Style&, Layout layout, Cursor,
                 const Rect&) const {
    const Size natural = renderer.image_size(handle_).value_or(Size{});
    renderer.draw_image(handle_, fit_into(natural, layout.bounds(), fit_), opacity_);
}

Node Svg::layout(Tree&, Renderer& renderer, const Limits& limits) const {
    const Size natural = renderer.svg_size(handle_).value_or(Size{});
    return Node::leaf(fit_picture(natural, limits, width_, height_));
}

void Svg::draw(const Tree&, Renderer& renderer, const Style&, Layout layout, Cursor,
               const Rect&) const {
    const Size natural = renderer.svg_size(handle_).value_or(Size{});
    renderer.draw_svg(handle_, fit_into(natural, layout.bounds(), fit_), tint_);
}

}  // namespace qm::ui
