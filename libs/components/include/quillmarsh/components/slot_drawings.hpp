#pragma once

// The small untilted drawings of the extension slots and the stage: one dot per extension slot
// (filled while in use, a ring while free), the dashed outline of an empty slot, and the three
// sound lines fanning out beside the playing mascot. Dots and dashes take the theme's stroke
// colour, the sound lines its ink.
//
//     ui::Canvas(std::make_shared<SlotDotsProgram>(4, 9))
//         .width(ui::Length::fixed(113)).height(ui::Length::fixed(11))
//     ui::Canvas(std::make_shared<DashedSlotProgram>(18))      // fill x fill
//     ui::Canvas(std::make_shared<BurstLinesProgram>())
//         .width(ui::Length::fixed(22)).height(ui::Length::fixed(40))

#include <cstddef>

#include <quillmarsh/ui/widgets/canvas.hpp>

namespace qm::components {

// Nine dots 13 px apart with radius 4.5 span exactly 113 px.
struct SlotDotsProgram final : ui::canvas::Program {
    SlotDotsProgram(std::size_t used_dots, std::size_t total_dots)
        : used(used_dots), total(total_dots) {}

    std::size_t used = 0;
    std::size_t total = 0;

    void paint(ui::canvas::Frame& frame, bool dark) const;
    ui::StateTag state_tag() const override;
    std::any new_state() const override;
    void draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
              const ui::Rect& bounds, ui::Cursor cursor) const override;
};

// A 3-px outline, 8 px drawn and 6 px left out in turn, whose outer edge lies on the canvas
// edge.
struct DashedSlotProgram final : ui::canvas::Program {
    explicit DashedSlotProgram(float corner_radius) : radius(corner_radius) {}

    float radius = 0.0f;

    void paint(ui::canvas::Frame& frame, bool dark) const;
    ui::StateTag state_tag() const override;
    std::any new_state() const override;
    void draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
              const ui::Rect& bounds, ui::Cursor cursor) const override;
};

// Drawn for a 22 x 40 canvas.
struct BurstLinesProgram final : ui::canvas::Program {
    static void paint(ui::canvas::Frame& frame, bool dark);
    ui::StateTag state_tag() const override;
    std::any new_state() const override;
    void draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
              const ui::Rect& bounds, ui::Cursor cursor) const override;
};

}  // namespace qm::components
