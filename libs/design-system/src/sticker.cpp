#include <array>

#include <quillmarsh/design-system/sticker.hpp>

namespace qm::ds {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kOutlinePx = 3.0f;

// One recording per theme: the drawing changes only with the dark flag and the canvas size.
struct StickerState {
    std::array<ui::canvas::Cache, 2> by_theme;
};

}  // namespace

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
    const auto& cache = std::any_cast<const StickerState&>(state).by_theme[dark ? 1 : 0];
    cache.draw(renderer, bounds, [&](ui::canvas::Frame& frame) {
        const ui::Size size = frame.size();
        const float w = std::max(size.width - 2 * spec.inset.x, 0.0f);
        const float h = std::max(size.height - 2 * spec.inset.y, 0.0f);
        const ui::Point c = frame.center();
        const float angle = spec.tilt_degrees * kDegreesToRadians;
        ui::canvas::Path body;
        body.rounded_rectangle({-w / 2, -h / 2, w, h}, ui::Radius::all(spec.radius));
        // The outline lies inside the shape: its path is inset by half its width.
        ui::canvas::Path edge;
        const float o = kOutlinePx / 2;
        edge.rounded_rectangle({-w / 2 + o, -h / 2 + o, w - 2 * o, h - 2 * o},
                               ui::Radius::all(std::max(spec.radius - o, 0.0f)));
        frame.with_save([&] {
            frame.translate({c.x + spec.shadow.x, c.y + spec.shadow.y});
            frame.rotate(angle);
            frame.fill(body, palette.ink);
        });
        frame.with_save([&] {
            frame.translate({c.x, c.y});
            frame.rotate(angle);
            frame.fill(body, fill);
            frame.stroke(edge, outline, kOutlinePx);
        });
    });
}

}  // namespace qm::ds
