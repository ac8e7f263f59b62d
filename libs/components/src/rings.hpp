#pragma once

// The keyboard rings the custom widgets draw: 2 px in the palette's focus colour, no fill,
// snapped to whole pixels so the thin line stays sharp.

#include <cmath>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/ui/core/renderer.hpp>

namespace qm::components {

inline ui::Rect snapped(ui::Rect r) {
    const float left = std::round(r.x);
    const float top = std::round(r.y);
    return {left, top, std::round(r.x + r.width) - left, std::round(r.y + r.height) - top};
}

inline void draw_focus_ring(ui::Renderer& renderer, ui::Rect bounds, float radius, bool dark) {
    renderer.fill_quad(ui::Quad{snapped(bounds),
                                ui::Radius::all(radius),
                                ui::Border{ds::Palette::for_theme(dark).focus, 2.0f},
                                {}},
                       ui::Color::transparent());
}

}  // namespace qm::components
