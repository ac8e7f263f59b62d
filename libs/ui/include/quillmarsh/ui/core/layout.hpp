#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include <quillmarsh/base/function_ref.hpp>
#include <quillmarsh/ui/core/geometry.hpp>
#include <quillmarsh/ui/core/length.hpp>

namespace qm::ui {

// A laid-out widget: its bounds relative to the parent's node and the nodes of its children.
struct Node {
    Rect bounds;
    std::vector<Node> children;

    static Node leaf(Size size) { return Node{Rect{0, 0, size.width, size.height}, {}}; }
    static Node with_children(Size size, std::vector<Node> children) {
        return Node{Rect{0, 0, size.width, size.height}, std::move(children)};
    }
    // One child, moved in: a braced list `{std::move(child)}` would copy the child's whole
    // subtree, as the elements of an initializer list cannot be moved from.
    static Node with_child(Size size, Node child) {
        std::vector<Node> children;
        children.push_back(std::move(child));
        return with_children(size, std::move(children));
    }
    Node& move_to(Point p) {
        bounds.x = p.x;
        bounds.y = p.y;
        return *this;
    }
    Node& translate(Vector v) {
        bounds = bounds.translated(v);
        return *this;
    }
    // Places this node inside a space of `space` by the two alignments.
    Node& align(Alignment horizontal, Alignment vertical, Size space);
    Size size() const { return bounds.size(); }
};

// A node seen from the window: the node and the absolute position of its parent's origin.
class Layout {
  public:
    Layout(const Node& node, Vector parent_offset = {}) : node_(&node), offset_(parent_offset) {}

    Rect bounds() const { return node_->bounds.translated(offset_); }
    std::size_t child_count() const { return node_->children.size(); }
    Layout child(std::size_t i) const {
        return Layout(node_->children[i], offset_ + Vector{node_->bounds.x, node_->bounds.y});
    }
    const Node& node() const { return *node_; }

  private:
    const Node* node_;
    Vector offset_;
};

enum class Axis : std::uint8_t { Horizontal, Vertical };

struct FlexItem {
    Length width;
    Length height;
};

// Lays out the children of a row (horizontal) or column (vertical): fixed and shrinking
// children first, then the filling ones share the rest by their portions; cross-axis
// filling children take the cross size of the largest sibling.
Node flex_layout(Axis axis, const Limits& limits, Length width, Length height, Padding padding,
                 float spacing, Alignment cross_alignment, std::span<const FlexItem> items,
                 FunctionRef<Node(std::size_t, const Limits&)> layout_child);

}  // namespace qm::ui
