#pragma once

// The page background: the theme's background colour with a soft dot every 22 px, starting
// 11 px from the top-left corner. The grid may hold thousands of dots, so they form one path
// filled once, and the drawing is kept until the size or the theme changes.
//
//     ui::Stack<Msg>{}
//         .push(ui::Canvas(std::make_shared<DotGridProgram>()))   // fill x fill
//         .push(std::move(page))

#include <optional>

#include <quillmarsh/ui/widgets/canvas.hpp>

namespace qm::components {

struct DotGridState {
    // The draw sees the state read-only and still renews both.
    mutable ui::canvas::Cache geometry_cache{};
    // The dark flag the kept drawing was made for.
    mutable std::optional<bool> drawn_dark{};
};

class DotGridProgram final : public ui::canvas::Program {
  public:
    static void paint(ui::canvas::Frame& frame, bool dark);

    ui::StateTag state_tag() const override;
    std::any new_state() const override;
    void draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
              const ui::Rect& bounds, ui::Cursor cursor) const override;
};

}  // namespace qm::components
