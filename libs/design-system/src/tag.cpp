/*
 * Draws a small tilted label with an optional outline and hard shadow as a single canvas widget.
 * Layout measures the upright tag and the box it fills once tilted, and stores both in the tree's
 * state; draw reads those sizes, so it depends on an earlier layout. The finished drawing is
 * cached and thrown away when the theme or the tag's text form changes.
 */
#include <cmath>
#include <optional>
#include <string>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/design-system/tag.hpp>
#include <quillmarsh/ui/widgets/canvas.hpp>
#include <quillmarsh/ui/widgets/container.hpp>

#include "degrees.hpp"

namespace qm::ds {

namespace {

struct TagState {
    mutable ui::canvas::Cache cache;
    // The theme and the content the kept drawing was made for. The draw sees the state
    // read-only and still renews both.
    mutable std::optional<std::pair<bool, std::string>> key;
    // Measured at layout, for the draw.
    ui::Size size;
    // The upright box around the tilted tag, without room for the shadow.
    ui::Size rotated;
};

}  // namespace

// Bounding box of a rectangle turned about its centre. At 30 degrees a 100 x 20 tag needs 100 *
// 0.866 + 20 * 0.5 = 96.6 by 100 * 0.5 + 20 * 0.866 = 67.3. The absolute values give a tilt of -30
// the same box.
ui::Size rotated_size(ui::Size size, float degrees) {
    const float t = degrees * kDegreesToRadians;
    const float c = std::fabs(std::cos(t));
    const float s = std::fabs(std::sin(t));
    return {size.width * c + size.height * s, size.width * s + size.height * c};
}

ui::StateTag TagCanvas::state_tag() const {
    return ui::state_tag_of<TagState>();
}
std::any TagCanvas::new_state() const {
    return TagState{};
}
std::size_t TagCanvas::recordings(const ui::Tree& tree) {
    return tree.state_as<TagState>().cache.recordings();
}

ui::Node TagCanvas::layout(ui::Tree& tree, ui::Renderer& renderer, const ui::Limits& limits) const {
    auto& state = tree.state_as<TagState>();
    const TagSize natural = tag_size(tag_, renderer);
    state.size = {natural.width, natural.height};
    state.rotated = rotated_size(state.size, tag_.degrees);
    // The shadow's offsets are added as positive lengths, so an offset of -3 reserves as much room
    // as 3.
    const ui::Vector shadow = tag_.shadow
                                  ? ui::Vector{std::fabs(tag_.shadow->x), std::fabs(tag_.shadow->y)}
                                  : ui::Vector{};
    const ui::Length w = ui::Length::fixed(state.rotated.width + shadow.x);
    const ui::Length h = ui::Length::fixed(state.rotated.height + shadow.y);
    return ui::Node::leaf(limits.width(w).height(h).resolve(w, h, {}));
}

void TagCanvas::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
                     ui::Layout layout, ui::Cursor, const ui::Rect&) const {
    const ui::Rect bounds = layout.bounds();
    if (bounds.width < 1 || bounds.height < 1) {
        return;
    }
    const auto& state = tree.state_as<TagState>();
    const bool dark = style.theme.dark;
    std::string key = to_string(tag_);
    // The first draw has no key yet and takes this branch too. The key is renewed together with
    // the clearing; otherwise the cache would be emptied on every draw.
    if (!state.key || state.key->first != dark || state.key->second != key) {
        state.cache.clear();
        state.key.emplace(dark, std::move(key));
    }
    const Palette& palette = Palette::for_theme(dark);
    state.cache.draw(renderer, bounds, [&](ui::canvas::Frame& frame) {
        const TagPaint paint =
            tag_.paint ? tag_.paint(dark) : TagPaint{palette.surface, palette.text};
        const float w = state.size.width;
        const float h = state.size.height;
        const float o = tag_.outline;
        // Half the height of the inset box: with h 24 and an outline of 3 the limit is 10.5, so a
        // radius of 12 is cut to 10.5.
        const float limit = h / 2 - o / 2;
        const float r =
            std::isnan(limit) ? tag_.radius : std::max(std::min(tag_.radius, limit), 0.0f);
        const ui::Rect box{o / 2 - w / 2, o / 2 - h / 2, w - o, h - o};
        frame.with_save([&] {
            // The origin is the centre of the tilted box, not of the bounds, which also hold the
            // shadow's room.
            frame.translate({state.rotated.width / 2, state.rotated.height / 2});
            frame.rotate(tag_.degrees * kDegreesToRadians);
            if (tag_.shadow) {
                ui::canvas::Path shadow;
                shadow.rounded_rectangle(box.translated({tag_.shadow->x, tag_.shadow->y}),
                                         ui::Radius::all(r));
                frame.fill(shadow, tag_.shadow_paint ? tag_.shadow_paint(dark) : palette.ink);
            }
            ui::canvas::Path body;
            body.rounded_rectangle(box, ui::Radius::all(r));
            frame.fill(body, paint.fill);
            if (o > 0) {
                frame.stroke(body, outline_for(palette, paint.fill), {.width = o});
            }
            const TextFace face = text_face(tag_.text);
            // The text is placed inside the rotation and centred in the full tag, so it tilts with
            // the body.
            frame.fill_text(styled_text(tag_.label, tag_.text), {-w / 2, -h / 2, w, h}, paint.text,
                            face.font(), face.size_px, ui::Alignment::Center,
                            ui::Alignment::Center);
        });
    });
}

ui::ElementOf<ui::NoMessage> tag(Tag tag) {
    // The id has to be built before the tag is moved into the canvas, since the move may leave the
    // label empty.
    ui::WidgetId id = "a11y:" + tag.a11y_label;
    return ui::Container(TagCanvas(std::move(tag))).id(std::move(id));
}

}  // namespace qm::ds
