/*
 * Paints a tilted, rounded card with a hard shadow and an outline onto a canvas. The tone number
 * picks the fill, and the fill and the theme's palette together pick the outline. The drawing is
 * kept in widget state, with separate slots for light and dark, so new_state and draw must agree
 * on the state's type.
 */
#include <array>
#include <cmath>

#include <quillmarsh/design-system/sticker.hpp>

#include "degrees.hpp"

namespace qm::ds {

namespace {

constexpr float kOutlinePx = 3.0f;

// One recording per theme: the drawing changes only with the dark flag and the canvas size.
struct StickerState {
    std::array<ui::canvas::Cache, 2> by_theme;
};

}  // namespace

// Tones without a case of their own, such as 0 and 3, get white.
Rgba8 sticker_fill(std::uint8_t tone) {
    switch (tone) {
        case 2:
            return rgb(0xFF4FA0);
        case 4:
            return rgb(0xB6F23A);
        case 5:
            return rgb(0xFFD23F);
        default:
            return rgb(0xFFFFFF);
    }
}

ui::StateTag StickerProgram::state_tag() const {
    return ui::state_tag_of<StickerState>();
}
std::any StickerProgram::new_state() const {
    return StickerState{};
}

void StickerProgram::draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
                          const ui::Rect& bounds, ui::Cursor) const {
    const bool dark = style.theme.dark;
    const Palette& palette = Palette::for_theme(dark);
    const Rgba8 fill = sticker_fill(spec_.tone);
    const Rgba8 outline = outline_for(palette, fill);
    const StickerSpec spec = spec_;
    // The cast throws std::bad_any_cast if the state holds another type than new_state made. Slot
    // 1 is dark, slot 0 light.
    const auto& cache = std::any_cast<const StickerState&>(state).by_theme[dark ? 1 : 0];
    cache.draw(renderer, bounds, [&](ui::canvas::Frame& frame) {
        const ui::Size size = frame.size();
        const float iw = std::max(size.width - 2 * spec.inset.x, 0.0f);
        const float ih = std::max(size.height - 2 * spec.inset.y, 0.0f);
        const float o = kOutlinePx / 2;
        // Keeps the corners within half the inset box's height: with ih 20 the limit is 10 - 1.5 =
        // 8.5, so a radius of 12 becomes 8.5.
        const float limit = ih / 2 - o;
        const float r =
            std::isnan(limit) ? spec.radius : std::max(std::min(spec.radius, limit), 0.0f);
        // The outline lies inside the nominal box: the box is inset by half its width.
        const ui::Rect box{o - iw / 2, o - ih / 2, std::max(iw - kOutlinePx, 0.0f),
                           std::max(ih - kOutlinePx, 0.0f)};
        ui::canvas::Path body;
        body.rounded_rectangle(box, ui::Radius::all(r));
        ui::canvas::Path shadow;
        shadow.rounded_rectangle(box.translated(spec.shadow), ui::Radius::all(r));
        frame.with_save([&] {
            // Moving the origin to the centre before rotating tilts the card about its own middle.
            // The shadow's offset is inside the rotation, so it turns too.
            frame.translate({spec.inset.x + iw / 2, spec.inset.y + ih / 2});
            frame.rotate(spec.tilt_degrees * kDegreesToRadians);
            frame.fill(shadow, palette.ink);
            frame.fill(body, fill);
            frame.stroke(body, outline, {.width = kOutlinePx});
        });
    });
}

}  // namespace qm::ds
