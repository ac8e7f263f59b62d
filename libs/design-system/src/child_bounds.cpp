/*
 * Finds where one entry of a column lies, together with the area around that column, by following
 * the first child of the node and then that child's first child.
 */
#include <quillmarsh/design-system/child_bounds.hpp>

namespace qm::ds {

std::optional<ChildBounds> child_bounds(const ui::Node& node, ui::Vector origin,
                                        std::size_t index) {
    if (node.children.empty() || node.children[0].children.empty()) {
        return std::nullopt;
    }
    const ui::Node& area = node.children[0];
    const ui::Node& column = area.children[0];
    if (index >= column.children.size()) {
        return std::nullopt;
    }
    // Bounds are relative to the parent, so the offsets add up: origin 10, area 5 and column 3 put
    // an entry at 2 on 20.
    const ui::Vector inner = origin + ui::Vector{area.bounds.x, area.bounds.y} +
                             ui::Vector{column.bounds.x, column.bounds.y};
    return ChildBounds{area.bounds.translated(origin),
                       column.children[index].bounds.translated(inner)};
}

}  // namespace qm::ds
