/*
 * Paints a rounded bar whose filled part grows from the left with the remaining fraction, with an
 * upright divider at its end and an outline around the whole. Nothing is kept between frames: draw
 * paints afresh through an uncached frame.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/components/countdown_bar.hpp>
#include <quillmarsh/design-system/colors.hpp>

namespace qm::components {

namespace {
constexpr float kOutlinePx = 3.0f;
constexpr float kInset = kOutlinePx / 2;
constexpr ds::Rgba8 kTrack = ds::rgb(0xFFFFFF);
constexpr ds::Rgba8 kLeft = ds::rgb(0xFFD23F);
}  // namespace

void CountdownBarProgram::paint(ui::canvas::Frame& frame, bool dark) const {
    const ds::Palette& palette = ds::Palette::for_theme(dark);
    const ds::Rgba8 outline = ds::outline_for(palette, kTrack);
    const float w = frame.size().width;
    const float h = frame.size().height;
    // The track is inset by half the outline so that the stroke stays inside the canvas. At a
    // height of 20 the inner height is 17 and the radius 8.5, which makes the ends half circles.
    const float d = std::max(h / 2 - kInset, 0.0f);
    const float inner_h = std::max(h - kOutlinePx, 0.0f);

    ui::canvas::Path track;
    track.rounded_rectangle({kInset, kInset, std::max(w - kOutlinePx, 0.0f), inner_h},
                            ui::Radius::all(d));
    frame.fill(track, kTrack);

    const float g = std::round(fraction * w);
    if (g > 0) {
        // The lower bound on the right edge keeps the clamp's limits in order when the bar is
        // narrower than its outline.
        const float right = std::max(w - kInset, kInset);
        const float end = std::clamp(g, kInset, right);
        // Square until the end comes within the corner radius of the track's right end.
        const float end_radius = std::clamp(end - right + d, 0.0f, d);
        ui::canvas::Path left;
        left.rounded_rectangle(
            {kInset, kInset, end - kInset, inner_h},
            {.top_left = d, .top_right = end_radius, .bottom_right = end_radius, .bottom_left = d});
        frame.fill(left, kLeft);
        // The divider is left out over the rounded ends, where a full-height line would stick out
        // of the track. At 200 by 20 it shows for ends between 10 and 190.
        if (h / 2 < g && g < w - h / 2) {
            frame.fill_rectangle({g - kInset, 0, kOutlinePx, h}, outline);
        }
    }
    frame.stroke(track, outline, {.width = kOutlinePx});
}

void CountdownBarProgram::draw(const std::any&, ui::Renderer& renderer, const ui::Style& style,
                               const ui::Rect& bounds, ui::Cursor) const {
    ui::canvas::draw_uncached(renderer, bounds,
                              [&](ui::canvas::Frame& frame) { paint(frame, style.theme.dark); });
}

}  // namespace qm::components
