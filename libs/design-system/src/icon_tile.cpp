/*
 * Builds a row with an optional tilted icon tile, a label and an optional trailing element. The
 * label's bytes pick the tilt, and the tilt sets both the canvas side and the rotation used when
 * the tile is painted. icon_tile_side and draw work out the turned width by the same formula, so a
 * change to one has to be made in the other or the tile no longer fits its canvas.
 */
#include <cmath>
#include <numeric>

#include <quillmarsh/design-system/icon_tile.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>

#include "degrees.hpp"

namespace qm::ds {

namespace {
constexpr float kTilePx = 36.0f;
constexpr float kTileOutlinePx = 2.5f;
}  // namespace

// Just the parity of the byte sum matters, so a label leans the same way each time and unsigned
// wrap-around does no harm. "a" is 97 and gives 6 degrees; "b" is 98 and gives -6, as does an
// empty label.
float icon_tile_tilt(std::string_view label) {
    unsigned sum = 0;
    for (const char c : label) {
        sum += static_cast<unsigned char>(c);
    }
    return sum % 2 == 1 ? 6.0f : -6.0f;
}

// A square of side s turned by t needs s times (|sin t| + |cos t|) each way. At 6 or -6 degrees
// that is 36 × 1.099, about 39.6, and the extra 2 px for the shadow make it 41.6.
float icon_tile_side(float degrees) {
    const float t = degrees * kDegreesToRadians;
    return kTilePx * (std::fabs(std::sin(t)) + std::fabs(std::cos(t))) + 2.0f;
}

ui::StateTag IconTileProgram::state_tag() const {
    return ui::state_tag_of<ui::canvas::KeptDrawing<TileLook>>();
}
std::any IconTileProgram::new_state() const {
    return ui::canvas::KeptDrawing<TileLook>{};
}

void IconTileProgram::draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
                           const ui::Rect& bounds, ui::Cursor) const {
    register_embedded_fonts();
    const bool dark = style.theme.dark;
    const Palette& palette = Palette::for_theme(dark);
    const ControlColors colors = control_colors(dark, accent_, ControlKind::Solid);
    const float t = degrees_ * kDegreesToRadians;
    // Half the turned width without the extra 2 px, about 19.8 at 6 degrees, so the spare room
    // falls at the right and bottom, where the shadow goes.
    const float c = kTilePx * (std::fabs(std::sin(t)) + std::fabs(std::cos(t))) / 2;
    const TileLook look{dark, degrees_, icon_, accent_};
    // The cast throws if the state holds another type, so state_tag, new_state and this line must
    // agree on it.
    std::any_cast<const ui::canvas::KeptDrawing<TileLook>&>(state).draw(
        renderer, bounds, look, [&](ui::canvas::Frame& frame) {
            frame.with_save([&] {
                frame.translate({c, c});
                frame.rotate(t);
                // The outlined box spans −18 to 18 with its stroke; the shadow is it moved (2, 2).
                const ui::Rect box{-16.75f, -16.75f, 33.5f, 33.5f};
                ui::canvas::Path shadow;
                shadow.rounded_rectangle(box.translated({2, 2}), ui::Radius::all(10));
                frame.fill(shadow, palette.ink);
                ui::canvas::Path body;
                body.rounded_rectangle(box, ui::Radius::all(10));
                frame.fill(body, colors.background);
                frame.stroke(body, outline_for(palette, colors.background),
                             {.width = kTileOutlinePx});
                frame.fill_text(icon_utf8(icon_), {-18, -18, 36, 36}, colors.text,
                                ui::Font{.family = std::string(kIconFamily)}, 20,
                                ui::Alignment::Center, ui::Alignment::Center);
            });
        });
}

ui::Element icon_tile_row_erased(std::string label, std::optional<ui::Element> trailing,
                                 Accent accent, std::optional<Icon> icon) {
    ui::Row<ui::Message> row;
    row = std::move(row).spacing(8).align(ui::Alignment::Center);
    if (icon) {
        const float tilt = icon_tile_tilt(label);
        const float side = icon_tile_side(tilt);
        // The id and the tilt read the label here, before the next push moves it away.
        row.push(ui::Container(ui::Canvas(std::make_shared<IconTileProgram>(tilt, *icon, accent))
                                   .width(ui::Length::fixed(side))
                                   .height(ui::Length::fixed(side)))
                     .id("a11y:Icon " + label));
    }
    row.push(ui::Container(label_text({.text = std::move(label),
                                       .color_style = 0,
                                       .color_value = 0,
                                       .weight = 2,
                                       .size_class = 8}))
                 .width(ui::Length::fill()));
    if (trailing) {
        row.push(std::move(*trailing));
    }
    return ui::Container<ui::Message>(std::move(row))
        .width(ui::Length::fill())
        .padding(ui::Padding::symmetric(8, 12));
}

}  // namespace qm::ds
