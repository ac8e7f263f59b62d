/*
 * Fills the canvas with the theme's background and an even grid of dots. The drawing goes through
 * a geometry cache in the widget state, next to a note of the theme it was made for, so a theme
 * change has to clear the cache before it is used again.
 */
#include <quillmarsh/components/dot_grid.hpp>
#include <quillmarsh/design-system/colors.hpp>

namespace qm::components {

namespace {
constexpr float kFirstPx = 11.0f;
constexpr float kPitchPx = 22.0f;
constexpr float kGridDotRadiusPx = 1.5f;
}  // namespace

void DotGridProgram::paint(ui::canvas::Frame& frame, bool dark) {
    const ui::Size size = frame.size();
    frame.fill_rectangle({0, 0, size.width, size.height}, ds::Palette::for_theme(dark).background);
    // All dots go into one path, so a single fill paints the grid. Centres lie at 11, 33, 55 and
    // so on; a width of 50 gets two columns, since 55 is past the edge.
    ui::canvas::Path dots;
    // Whole-number steps, so no dot drifts onto the edge through added rounding errors.
    for (int j = 0; kFirstPx + kPitchPx * static_cast<float>(j) < size.height; ++j) {
        const float y = kFirstPx + kPitchPx * static_cast<float>(j);
        for (int i = 0; kFirstPx + kPitchPx * static_cast<float>(i) < size.width; ++i) {
            dots.circle({kFirstPx + kPitchPx * static_cast<float>(i), y}, kGridDotRadiusPx);
        }
    }
    frame.fill(dots, dark ? ds::rgba(0xDCD4FF, 38) : ds::rgba(0x1A1423, 24));
}

ui::StateTag DotGridProgram::state_tag() const {
    return ui::state_tag_of<DotGridState>();
}

std::any DotGridProgram::new_state() const {
    return DotGridState{};
}

void DotGridProgram::draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
                          const ui::Rect& bounds, ui::Cursor) const {
    const auto& grid = std::any_cast<const DotGridState&>(state);
    const bool dark = style.theme.dark;
    // The cached geometry holds theme colours, so it would keep the old ones after a switch unless
    // it is cleared here.
    if (grid.drawn_dark != dark) {
        grid.geometry_cache.clear();
        grid.drawn_dark = dark;
    }
    grid.geometry_cache.draw(renderer, bounds,
                             [dark](ui::canvas::Frame& frame) { paint(frame, dark); });
}

}  // namespace qm::components
