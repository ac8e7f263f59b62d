/*
 * Draws a square card turned about its own centre, filled with an image or a silhouette, and hands
 * the drawing to a KeptDrawing in the widget state. The builder measures the canvas first and then
 * wraps the program in a canvas of that fixed size. When drawing, the values that paint depends on
 * are gathered into an AvatarLook, which goes to the kept drawing together with a callback to
 * paint. Measuring and painting share one turned span, so the two must change together.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include <quillmarsh/components/avatar.hpp>
#include <quillmarsh/design-system/mascots.hpp>
#include <quillmarsh/design-system/tag.hpp>
#include <quillmarsh/ui/widgets/container.hpp>

#include "canvas_conventions.hpp"

namespace qm::components {

namespace {
constexpr float kCornerShare = 0.3f;

// One side is enough, because a turned square reaches equally far across and down.
float turned_span(const AvatarProgram& program) {
    return ds::rotated_size({program.size, program.size}, program.degrees).width;
}
}  // namespace

void AvatarProgram::paint(ui::canvas::Frame& frame, bool dark) const {
    const ds::Palette& palette = ds::Palette::for_theme(dark);
    // Without a colour function the card falls back to the theme's surface and muted text colours.
    const AvatarColors look =
        colors ? colors(dark) : AvatarColors{palette.surface, palette.text_muted};
    const float c = turned_span(*this) / 2;
    // A size of 40 with an outline of 2 gives a side of 38, so the box runs from -19 to 19 and the
    // stroke reaches 1 px further. An outline wider than the avatar gives 0, not a negative side.
    const float side = std::max(size - outline, 0.0f);
    // Inset by half the outline, so the outlined avatar measures exactly `size` across.
    const ui::Rect box{-side / 2, -side / 2, side, side};
    const ui::Radius radius = ui::Radius::all(kCornerShare * side);
    frame.with_save([&] {
        frame.translate({c, c});
        frame.rotate(degrees * kDegreesToRadians);
        ui::canvas::Path card;
        card.rounded_rectangle(box, radius);
        if (shadow) {
            // The offset is applied inside the turned frame, so the shadow turns with the card. It
            // is filled first so that the card lies over it.
            ui::canvas::Path moved;
            moved.rounded_rectangle(box.translated({shadow->x, shadow->y}), radius);
            frame.fill(moved, palette.ink);
        }
        frame.fill(card, look.fill);
        if (image) {
            frame.draw_image(*image, box, 1.0f);
        } else {
            ds::draw_user_silhouette(frame, side, look.silhouette);
        }
        if (outline > 0) {
            frame.stroke(card, ds::outline_for(palette, look.fill), {.width = outline});
        }
    });
}

ui::StateTag AvatarProgram::state_tag() const {
    return ui::state_tag_of<ui::canvas::KeptDrawing<AvatarLook>>();
}
std::any AvatarProgram::new_state() const {
    return ui::canvas::KeptDrawing<AvatarLook>{};
}

void AvatarProgram::draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
                         const ui::Rect& bounds, ui::Cursor) const {
    const bool dark = style.theme.dark;
    // Anything else that paint comes to read belongs in this look too. The image is represented by
    // its id.
    const AvatarLook look{.dark = dark,
                          .image = image ? std::optional(image->id()) : std::nullopt,
                          .colors = colors,
                          .shadow = shadow,
                          .size = size,
                          .degrees = degrees,
                          .outline = outline};
    std::any_cast<const ui::canvas::KeptDrawing<AvatarLook>&>(state).draw(
        renderer, bounds, look, [&](ui::canvas::Frame& frame) { paint(frame, dark); });
}

ui::Size avatar_canvas_size(const AvatarProgram& program) {
    const float span = turned_span(program);
    const float dx = program.shadow ? std::fabs(program.shadow->x) : 0.0f;
    const float dy = program.shadow ? std::fabs(program.shadow->y) : 0.0f;
    return {span + dx, span + dy};
}

ui::ElementOf<ui::NoMessage> avatar(AvatarProgram program) {
    // Size and id are both taken before the program is moved into the canvas, as its label and
    // shadow must not be read afterwards.
    const ui::Size size = avatar_canvas_size(program);
    ui::WidgetId id("a11y:" + program.a11y_label);
    return ui::Container(ui::Canvas(std::make_shared<AvatarProgram>(std::move(program)))
                             .width(ui::Length::fixed(size.width))
                             .height(ui::Length::fixed(size.height)))
        .id(std::move(id));
}

}  // namespace qm::components
