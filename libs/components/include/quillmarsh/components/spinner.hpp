#pragma once

// The busy indicator: a thick ink ring with a pale blue track and a blue quarter arc that turns
// clockwise at 0.8 revolutions per second while the spinner is on screen. Its clock lives in
// the widget tree: it starts at the first frame the spinner sees and goes with the element, so
// a spinner that comes back starts again from the top.
//
//     ui::Canvas(std::make_shared<SpinnerProgram>())
//         .width(ui::Length::fixed(40))
//         .height(ui::Length::fixed(40))

#include <chrono>
#include <optional>

#include <quillmarsh/ui/core/event.hpp>
#include <quillmarsh/ui/widgets/canvas.hpp>

namespace qm::components {

struct SpinnerState {
    // The frame instant of the first redraw the spinner received.
    std::optional<ui::Instant> start{};
    // Where the arc ends, in radians clockwise from +x, in [0, 2π).
    float phase = 0.0f;
};

// The arc's end after `elapsed` on the spinner's clock (negative counts as none).
float spinner_phase(std::chrono::nanoseconds elapsed);
// The ring's radius in a canvas of `size`: 5.5 px inside the shorter side (negative below
// 11 px, where nothing is drawn).
float spinner_radius(ui::Size size);

class SpinnerProgram final : public ui::canvas::Program {
  public:
    // Draws the ring with its arc ending at `phase`.
    static void paint(ui::canvas::Frame& frame, bool dark, float phase);

    ui::StateTag state_tag() const override;
    std::any new_state() const override;
    // On every redraw: advances the clock and asks for the next frame.
    void update(std::any& state, const ui::Event& event, const ui::Rect& bounds, ui::Cursor cursor,
                ui::Shell& shell) const override;
    void draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
              const ui::Rect& bounds, ui::Cursor cursor) const override;
};

}  // namespace qm::components
