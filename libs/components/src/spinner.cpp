/*
 * Draws a ring with a quarter arc running round it. The arc's angle follows from the time since
 * the first redraw, not from a count of frames, so the speed does not depend on the frame rate.
 * Updates store the phase in the widget state and ask for the next frame; drawing only reads it.
 */
#include <chrono>
#include <cmath>

#include <quillmarsh/components/spinner.hpp>
#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/ui/core/shell.hpp>

namespace qm::components {

namespace {
// One full turn takes 1.25 seconds.
constexpr float kRevolutionsPerSecond = 0.8f;
constexpr float kTurn = 6.2831855f;
constexpr float kQuarter = 1.5707964f;
// The 7 px track is stroked over the 11 px ring, which leaves a 2 px ink edge on either side.
constexpr float kRingPx = 11.0f;
constexpr float kTrackPx = 7.0f;
constexpr float kRadiansToDegrees = 180.0f / 3.14159265f;
}  // namespace

// Keeps only the fraction of the current turn, in radians. After 1.5 s the arc has made 1.2 turns,
// so the phase is 0.2 of a turn, about 1.257. Negative times count as zero.
float spinner_phase(std::chrono::nanoseconds elapsed) {
    if (elapsed.count() < 0) {
        elapsed = {};
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = elapsed - seconds;
    const float t = (static_cast<float>(seconds.count()) +
                     static_cast<float>(nanos.count()) / 1'000'000'000.0f) *
                    kRevolutionsPerSecond;
    return (t - std::trunc(t)) * kTurn;
}

// Takes off half the ring's width so its outer edge touches the frame: 40 by 40 gives 14.5.
float spinner_radius(ui::Size size) {
    // A missing height leaves the width to decide.
    return std::min(size.width, size.height) / 2 - kRingPx / 2;
}

void SpinnerProgram::paint(ui::canvas::Frame& frame, bool dark, float phase) {
    const float r = spinner_radius(frame.size());
    // Written as a negation so that NaN is rejected too. A frame under 11 px gives a negative
    // radius and draws nothing.
    if (!(r >= 0)) {
        return;
    }
    const ui::Point c = frame.center();
    ui::canvas::Path ring;
    ring.circle(c, r);
    frame.stroke(ring, ds::Palette::for_theme(dark).ink, {.width = kRingPx});
    frame.stroke(ring, ds::control_colors(dark, ds::Accent::Blue, ds::ControlKind::Soft).background,
                 {.width = kTrackPx});

    // A quarter turn ending at the phase; angles grow clockwise on screen, the path's
    // counter-clockwise.
    const float from = phase - kQuarter;
    // The start point must match the arc's start angle. At phase 0 it is the top of the ring and
    // the arc runs clockwise to the right-hand side; both angles are negated for the path.
    ui::canvas::Path arc;
    arc.move_to({c.x + r * std::cos(from), c.y + r * std::sin(from)})
        .arc_to({c.x - r, c.y - r, 2 * r, 2 * r}, -from * kRadiansToDegrees,
                -kQuarter * kRadiansToDegrees);
    frame.stroke(arc, ds::control_colors(dark, ds::Accent::Blue, ds::ControlKind::Solid).background,
                 {.width = kTrackPx, .cap = ui::canvas::LineCap::Round});
}

ui::StateTag SpinnerProgram::state_tag() const {
    return ui::state_tag_of<SpinnerState>();
}

std::any SpinnerProgram::new_state() const {
    return SpinnerState{};
}

void SpinnerProgram::update(std::any& state, const ui::Event& event, const ui::Rect&, ui::Cursor,
                            ui::Shell& shell) const {
    const auto* window = std::get_if<ui::window::Event>(&event);
    const auto* redraw = window ? std::get_if<ui::window::RedrawRequested>(window) : nullptr;
    if (redraw == nullptr) {
        return;
    }
    auto& spinner = std::any_cast<SpinnerState&>(state);
    // The clock starts at the first redraw, so that frame has phase 0.
    if (!spinner.start) {
        spinner.start = redraw->now;
    }
    spinner.phase = spinner_phase(redraw->now - *spinner.start);
    // Asked for on each handled redraw, as this is what keeps the animation going.
    shell.request_redraw();
}

void SpinnerProgram::draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
                          const ui::Rect& bounds, ui::Cursor) const {
    const float phase = std::any_cast<const SpinnerState&>(state).phase;
    // The phase changes from frame to frame, so keeping the drawing would gain nothing.
    ui::canvas::draw_uncached(
        renderer, bounds, [&](ui::canvas::Frame& frame) { paint(frame, style.theme.dark, phase); });
}

}  // namespace qm::components
