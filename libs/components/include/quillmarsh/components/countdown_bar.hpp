#pragma once

// The now-playing stage's countdown: a white pill outlined 3 px whose yellow part, from the
// left, is the share of the effect's time still left, closed by a 3-px divider where it ends.
// The yellow part's right end is square until it comes within the pill's corner radius of the
// right end, and fully round when it reaches it.
//
//     ui::Canvas(std::make_shared<CountdownBarProgram>(1.0f - progress))
//         .width(ui::Length::fill())
//         .height(ui::Length::fixed(26))

#include <quillmarsh/ui/widgets/canvas.hpp>

namespace qm::components {

struct CountdownBarProgram final : ui::canvas::Program {
    explicit CountdownBarProgram(float fraction_left) : fraction(fraction_left) {}

    // Share of the time left, 0 to 1 (the stage clamps it; more fills the track, less or NaN
    // leaves it white).
    float fraction = 0.0f;

    // The drawing in a frame of the canvas's size.
    void paint(ui::canvas::Frame& frame, bool dark) const;
    void draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
              const ui::Rect& bounds, ui::Cursor cursor) const override;
};

}  // namespace qm::components
