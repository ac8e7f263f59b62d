// Row and column layout after the flexbox idea, reduced to what the screens use: fixed and
// shrinking children take their size first, filling children share the rest by portion.
#include <algorithm>
#include <cmath>

#include <quillmarsh/ui/core/layout.hpp>

namespace qm::ui {

namespace {

// Offset of a box within the space along one axis: a size of 40 in a space of 100 gives 0, 30 or
// 60. It is negative when the box is larger than the space.
float offset_for(Alignment alignment, float space, float size) {
    switch (alignment) {
        case Alignment::Start:
            return 0.0f;
        case Alignment::Center:
            return (space - size) / 2.0f;
        case Alignment::End:
            return space - size;
    }
    return 0.0f;
}

// Maps main and cross onto width and height, so that flex_layout is written once for both
// directions. pack is the inverse of the two Size getters.
struct AxisView {
    Axis axis;
    float main(Size s) const { return axis == Axis::Horizontal ? s.width : s.height; }
    float cross(Size s) const { return axis == Axis::Horizontal ? s.height : s.width; }
    Size pack(float main, float cross) const {
        return axis == Axis::Horizontal ? Size{main, cross} : Size{cross, main};
    }
    Length main(const FlexItem& i) const { return axis == Axis::Horizontal ? i.width : i.height; }
    Length cross(const FlexItem& i) const { return axis == Axis::Horizontal ? i.height : i.width; }
};

}  // namespace

// Shifts from the current position, so a node has to be moved to its place before it is aligned.
Node& Node::align(Alignment horizontal, Alignment vertical, Size space) {
    bounds.x += offset_for(horizontal, space.width, bounds.width);
    bounds.y += offset_for(vertical, space.height, bounds.height);
    return *this;
}

Node flex_layout(Axis axis, const Limits& outer, Length width, Length height, Padding padding,
                 float spacing, Alignment cross_alignment, std::span<const FlexItem> items,
                 FunctionRef<Node(std::size_t, const Limits&)> layout_child) {
    const AxisView ax{axis};
    // A fixed size is applied before the padding comes off, so it includes the padding: width 100
    // with 20 of horizontal padding leaves 80 for the children.
    const Limits limits =
        outer.width(width).height(height).shrink({padding.horizontal(), padding.vertical()});
    // Without the check for no items, size() - 1 would wrap around to a huge unsigned value.
    const float total_spacing =
        items.empty() ? 0.0f : spacing * static_cast<float>(items.size() - 1);
    const float max_cross = ax.cross(limits.max());
    const bool cross_shrinks = (axis == Axis::Horizontal ? height : width).is_shrink();

    std::vector<Node> nodes(items.size());
    float available = ax.main(limits.max()) - total_spacing;
    float cross = 0.0f;
    unsigned fill_sum = 0;
    bool some_cross_fill = false;

    // Fixed and shrinking children take their size first.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const unsigned main_factor = ax.main(items[i]).fill_factor();
        const unsigned cross_factor = ax.cross(items[i]).fill_factor();
        // A child waits for the second pass if it fills the main axis, or if it fills the cross
        // axis of a shrinking parent, whose cross size is not known yet.
        if (main_factor == 0 && (!cross_shrinks || cross_factor == 0)) {
            // Spacing and earlier children may have used up more than there was, so available can
            // be negative and is clamped before it becomes a limit.
            const Size max = ax.pack(std::max(0.0f, available), max_cross);
            nodes[i] = layout_child(i, Limits({}, max));
            available -= ax.main(nodes[i].size());
            cross = std::max(cross, ax.cross(nodes[i].size()));
        } else {
            fill_sum += main_factor;
            some_cross_fill = some_cross_fill || cross_factor != 0;
        }
    }

    // Filling children share what is left by portion; a shrinking parent leaves them nothing.
    const bool main_shrinks = (axis == Axis::Horizontal ? width : height).is_shrink();
    const float remaining = main_shrinks ? 0.0f : std::max(0.0f, available);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const unsigned main_factor = ax.main(items[i]).fill_factor();
        const unsigned cross_factor = ax.cross(items[i]).fill_factor();
        if (main_factor == 0 && (!cross_shrinks || cross_factor == 0)) {
            continue;
        }
        // With 300 remaining, portions 1 and 2 get 100 and 200. A child that waited only because
        // of its cross axis may use up to the space still available.
        float max_main = main_factor == 0 ? std::max(0.0f, available)
                                          : remaining * static_cast<float>(main_factor) /
                                                static_cast<float>(std::max(1u, fill_sum));
        // Equal minimum and maximum make a filling child take exactly its share. On an unbounded
        // axis the share is infinite, so the minimum stays 0 and the content decides.
        const float min_main = (std::isfinite(max_main) && main_factor != 0) ? max_main : 0.0f;
        const float cross_max = (cross_factor == 0 || !cross_shrinks) ? max_cross : cross;
        nodes[i] = layout_child(i, Limits(ax.pack(min_main, 0.0f), ax.pack(max_main, cross_max)));
        if (main_factor == 0) {
            available -= ax.main(nodes[i].size());
        }
        cross = std::max(cross, ax.cross(nodes[i].size()));
    }

    // Children filling a shrinking cross axis take the cross size their siblings settled on.
    if (cross_shrinks && some_cross_fill) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (ax.cross(items[i]).fill_factor() == 0) {
                continue;
            }
            // The main size is pinned to the one already measured, so this second layout of the
            // child changes only the cross size and leaves the main-axis shares intact.
            const float main = ax.main(nodes[i].size());
            nodes[i] = layout_child(i, Limits(ax.pack(main, cross), ax.pack(main, cross)));
        }
    }

    const Vector pad{padding.left, padding.top};
    float main = 0.0f;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i > 0) {
            main += spacing;
        }
        const Size placed = ax.pack(main, 0.0f);
        nodes[i].move_to(Point{pad.x + placed.width, pad.y + placed.height});
        if (axis == Axis::Horizontal) {
            // The final cross size is known only after resolve below, so children are first
            // aligned within the largest cross size among them.
            nodes[i].align(Alignment::Start, cross_alignment, {0.0f, cross});
        } else {
            nodes[i].align(cross_alignment, Alignment::Start, {cross, 0.0f});
        }
        main += ax.main(nodes[i].size());
    }
    // The limits already exclude the padding, so the resolved size does too, and the padding is
    // added back in the returned node.
    const Size size = limits.resolve(width, height, ax.pack(main, cross));
    // Centre or end alignment of cross-axis children is relative to the final cross size.
    if (cross_alignment != Alignment::Start) {
        const float final_cross = ax.cross(size);
        for (auto& node : nodes) {
            // The child's own size cancels out of the difference, so 0 is passed and one shift
            // fits all children. Centred, with cross 40 and final cross 100, it is 50 - 20 = 30.
            const float shift = offset_for(cross_alignment, final_cross, 0.0f) -
                                offset_for(cross_alignment, cross, 0.0f);
            node.translate(axis == Axis::Horizontal ? Vector{0.0f, shift} : Vector{shift, 0.0f});
        }
    }
    return Node::with_children(
        {size.width + padding.horizontal(), size.height + padding.vertical()}, std::move(nodes));
}

}  // namespace qm::ui
