#pragma once

// Where a drop-down menu's scrolling area and one of its options are, read from the menu's
// laid-out tree (the area is the node's first child; the options are the children of the
// area's first child), so the menu can keep the highlighted option visible with
// `ui::ScrollIntoView`.
//
//     if (auto found = ds::child_bounds(menu_node, menu_origin, highlighted)) {
//         // The option's unscrolled bounds, in the same coordinates as the area's.
//         ui::ScrollIntoView op(ui::ScrollIntoView::Range{found->option.y, found->option.height});
//     }

#include <cstddef>
#include <optional>

#include <quillmarsh/ui/core/layout.hpp>

namespace qm::ds {

struct ChildBounds {
    // Both absolute.
    ui::Rect area;
    ui::Rect option;
};

// `origin` is where the node's own top-left corner lies in the window.
std::optional<ChildBounds> child_bounds(const ui::Node& node, ui::Vector origin, std::size_t index);

}  // namespace qm::ds
