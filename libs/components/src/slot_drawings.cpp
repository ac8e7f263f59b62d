/*
 * Holds three canvas programs: a row of slot dots, a dashed slot outline and a group of short
 * lines. Each keeps its finished drawing in the widget state, under a key made of the dark flag
 * and the program's own fields. The state tag, the new state and the draw call of a program must
 * name the same key type, or the cast of the state throws.
 */
#include <utility>
#include <variant>

#include <quillmarsh/components/slot_drawings.hpp>
#include <quillmarsh/design-system/colors.hpp>

namespace qm::components {

namespace {
// Dots are 9 px across, so a pitch of 13 leaves 4 px between neighbours.
constexpr float kDotPitchPx = 13.0f;
constexpr float kSlotDotRadiusPx = 4.5f;
constexpr float kRingWidthPx = 1.5f;
constexpr float kDashedWidthPx = 3.0f;
constexpr float kBurstWidthPx = 3.0f;

// The slot drawings are kept while the theme and their fields stay the same.
template <typename Key>
using Kept = ui::canvas::KeptDrawing<std::pair<bool, Key>>;

// Draws through the kept drawing in the state, with the paint callback there for when it has to be
// made. The key must hold each program field that paint reads; a field left out could change
// without the picture following.
template <typename Key, typename P>
void draw_kept(const P& program, const std::any& state, Key key, ui::Renderer& renderer,
               const ui::Style& style, const ui::Rect& bounds) {
    const bool dark = style.theme.dark;
    std::any_cast<const Kept<Key>&>(state).draw(
        renderer, bounds, {dark, std::move(key)},
        [&](ui::canvas::Frame& frame) { program.paint(frame, dark); });
}

using DotsKey = std::pair<std::size_t, std::size_t>;

}  // namespace

// The first dots up to used are solid and the rest are rings, with centres at 4.5, 17.5, 30.5 and
// so on. If used exceeds total, the whole row is solid; a total of zero draws nothing.
void SlotDotsProgram::paint(ui::canvas::Frame& frame, bool dark) const {
    const ds::Rgba8 color = ds::Palette::for_theme(dark).stroke;
    const float y = frame.size().height / 2;
    for (std::size_t i = 0; i < total; ++i) {
        const ui::Point centre{kDotPitchPx * static_cast<float>(i) + kSlotDotRadiusPx, y};
        ui::canvas::Path dot;
        if (i < used) {
            dot.circle(centre, kSlotDotRadiusPx);
            frame.fill(dot, color);
        } else {
            // The ring's outer edge also lies 4.5 px from the centre.
            dot.circle(centre, kSlotDotRadiusPx - kRingWidthPx / 2);
            frame.stroke(dot, color, {.width = kRingWidthPx});
        }
    }
}

ui::StateTag SlotDotsProgram::state_tag() const {
    return ui::state_tag_of<Kept<DotsKey>>();
}
std::any SlotDotsProgram::new_state() const {
    return Kept<DotsKey>{};
}

void SlotDotsProgram::draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
                           const ui::Rect& bounds, ui::Cursor) const {
    draw_kept(*this, state, DotsKey{used, total}, renderer, style, bounds);
}

// A stroke lies half on either side of its path, so the path is inset by 1.5 px to keep the 3 px
// line inside the frame. A 100 by 40 frame gives a path of 97 by 37.
void DashedSlotProgram::paint(ui::canvas::Frame& frame, bool dark) const {
    const ui::Size size = frame.size();
    const float inset = kDashedWidthPx / 2;
    ui::canvas::Path outline;
    outline.rounded_rectangle(
        {inset, inset, size.width - kDashedWidthPx, size.height - kDashedWidthPx},
        ui::Radius::all(radius));
    frame.stroke(outline, ds::Palette::for_theme(dark).stroke,
                 {.width = kDashedWidthPx, .dash = {8, 6}, .dash_offset = 0});
}

ui::StateTag DashedSlotProgram::state_tag() const {
    return ui::state_tag_of<Kept<float>>();
}
std::any DashedSlotProgram::new_state() const {
    return Kept<float>{};
}

// Only the radius goes into the key; the size, which also shapes the outline, reaches the kept
// drawing through the bounds.
void DashedSlotProgram::draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
                             const ui::Rect& bounds, ui::Cursor) const {
    draw_kept(*this, state, radius, renderer, style, bounds);
}

// The coordinates are fixed and ignore the frame's size. With the round caps the lines reach from
// 1.5 to 20.5 px across, so the frame needs at least that width.
void BurstLinesProgram::paint(ui::canvas::Frame& frame, bool dark) {
    ui::canvas::Path lines;
    lines.move_to({3, 8}).line_to({17, 4});
    lines.move_to({3, 20}).line_to({19, 20});
    lines.move_to({3, 32}).line_to({17, 36});
    frame.stroke(lines, ds::Palette::for_theme(dark).ink,
                 {.width = kBurstWidthPx, .cap = ui::canvas::LineCap::Round});
}

// The program has no fields that affect the picture, so the key is an empty type and the dark flag
// alone tells drawings apart.
ui::StateTag BurstLinesProgram::state_tag() const {
    return ui::state_tag_of<Kept<std::monostate>>();
}
std::any BurstLinesProgram::new_state() const {
    return Kept<std::monostate>{};
}

void BurstLinesProgram::draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
                             const ui::Rect& bounds, ui::Cursor) const {
    draw_kept(*this, state, std::monostate{}, renderer, style, bounds);
}

}  // namespace qm::components
