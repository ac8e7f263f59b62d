#include <quillmarsh/components/slot_drawings.hpp>
#include <quillmarsh/design-system/colors.hpp>

namespace qm::components {

namespace {
constexpr float kDotPitchPx = 13.0f;
constexpr float kSlotDotRadiusPx = 4.5f;
constexpr float kRingWidthPx = 1.5f;
constexpr float kDashedWidthPx = 3.0f;
constexpr float kBurstWidthPx = 3.0f;

template <typename P>
void draw_in_frame(const P& program, ui::Renderer& renderer, const ui::Style& style,
                   const ui::Rect& bounds) {
    ui::canvas::draw_uncached(renderer, bounds, [&](ui::canvas::Frame& frame) {
        program.paint(frame, style.theme.dark);
    });
}
}  // namespace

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

void SlotDotsProgram::draw(const std::any&, ui::Renderer& renderer, const ui::Style& style,
                           const ui::Rect& bounds, ui::Cursor) const {
    draw_in_frame(*this, renderer, style, bounds);
}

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

void DashedSlotProgram::draw(const std::any&, ui::Renderer& renderer, const ui::Style& style,
                             const ui::Rect& bounds, ui::Cursor) const {
    draw_in_frame(*this, renderer, style, bounds);
}

void BurstLinesProgram::paint(ui::canvas::Frame& frame, bool dark) {
    ui::canvas::Path lines;
    lines.move_to({3, 8}).line_to({17, 4});
    lines.move_to({3, 20}).line_to({19, 20});
    lines.move_to({3, 32}).line_to({17, 36});
    frame.stroke(lines, ds::Palette::for_theme(dark).ink,
                 {.width = kBurstWidthPx, .cap = ui::canvas::LineCap::Round});
}

void BurstLinesProgram::draw(const std::any&, ui::Renderer& renderer, const ui::Style& style,
                             const ui::Rect& bounds, ui::Cursor) const {
    draw_in_frame(*this, renderer, style, bounds);
}

}  // namespace qm::components
