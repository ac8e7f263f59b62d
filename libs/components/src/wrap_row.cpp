// Line breaking of the wrapping row: children are placed left to right and a child that would
// pass the right edge starts the next line (a child wider than the row gets a line of its own).
#include <algorithm>
#include <cstddef>

#include <quillmarsh/components/wrap_row.hpp>

namespace qm::components {

namespace {

// Gives how far into the space an item of this size starts: with space 40 and size 30, Center
// gives 5 and End gives 10.
float offset_for(ui::Alignment alignment, float space, float size) {
    switch (alignment) {
        case ui::Alignment::Start:
            return 0.0f;
        case ui::Alignment::Center:
            return (space - size) / 2.0f;
        case ui::Alignment::End:
            return space - size;
    }
    return 0.0f;
}

}  // namespace

ui::Node wrap_layout(const std::vector<ui::Element>& children, ui::Tree& tree,
                     ui::Renderer& renderer, const ui::Limits& limits, const WrapLayout& settings) {
    const ui::Padding& pad = settings.padding;
    const ui::Limits inner = limits.width(settings.width)
                                 .height(settings.height)
                                 .shrink({pad.horizontal(), pad.vertical()});
    const float max_width = inner.max().width;
    std::vector<ui::Node> nodes(children.size());
    float x = 0.0f;
    float y = 0.0f;
    float line_height = 0.0f;
    float widest = 0.0f;
    std::size_t line_start = 0;
    // Shifts the children from line_start up to, but not including, end. The offsets depend on the
    // tallest child, so this can run only once the whole line has been placed.
    const auto close_line = [&](std::size_t end) {
        for (std::size_t i = line_start; i < end; ++i) {
            nodes[i].translate(
                {0.0f, offset_for(settings.align, line_height, nodes[i].size().height)});
        }
    };
    for (std::size_t i = 0; i < children.size(); ++i) {
        nodes[i] = children[i].widget().layout(tree.children[i], renderer,
                                               ui::Limits({}, {max_width, inner.max().height}));
        const float width = nodes[i].size().width;
        // With max_width 100, spacing 10 and x at 60, a child 30 wide still fits and one 31 wide
        // moves down. The first test keeps a line's opening child from breaking again, which would
        // leave an empty line above it.
        if (i > line_start && x + settings.spacing + width > max_width) {
            // Runs before the resets below, because it reads the height and the start of the line
            // being ended.
            close_line(i);
            y += line_height + settings.line_spacing;
            x = 0.0f;
            line_height = 0.0f;
            line_start = i;
        } else if (i > line_start) {
            x += settings.spacing;
        }
        nodes[i].move_to({pad.left + x, pad.top + y});
        x += width;
        line_height = std::max(line_height, nodes[i].size().height);
        widest = std::max(widest, x);
    }
    // The loop closes a line only when another follows, so the last one is closed here.
    close_line(children.size());
    const ui::Size size = inner.resolve(settings.width, settings.height,
                                        {widest, children.empty() ? 0.0f : y + line_height});
    // The padding was taken off the limits before resolving, so it is added back to the resolved
    // size.
    return ui::Node::with_children({size.width + pad.horizontal(), size.height + pad.vertical()},
                                   std::move(nodes));
}

}  // namespace qm::components
