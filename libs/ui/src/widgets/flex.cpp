#include <quillmarsh/ui/widgets/flex.hpp>

namespace qm::ui {

template <Axis A>
Node Flex<A>::layout(Tree& tree, Renderer& renderer, const Limits& limits) const {
    std::vector<FlexItem> items;
    items.reserve(children_.size());
    for (const auto& child : children_) {
        const Lengths l = child.widget().size();
        items.push_back({l.width, l.height});
    }
    return flex_layout(A, limits, width_, height_, padding_, spacing_, align_, items,
                       [&](std::size_t i, const Limits& l) {
                           return children_[i].widget().layout(tree.children[i], renderer, l);
                       });
}

template <Axis A>
void Flex<A>::draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
                   Cursor cursor, const Rect& viewport) const {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const Layout child = layout.child(i);
        // Children outside the visible area are skipped (long scrolled lists).
        if (!child.bounds().intersects(viewport)) {
            continue;
        }
        children_[i].widget().draw(tree.children[i], renderer, style, child, cursor, viewport);
    }
}

template <Axis A>
void Flex<A>::operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) const {
    operation.container(nullptr, layout.bounds());
    operation.traverse([&](Operation& op) {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            children_[i].widget().operate(tree.children[i], layout.child(i), renderer, op);
        }
    });
}

template <Axis A>
void Flex<A>::on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                       Renderer& renderer, Shell& shell, const Rect& viewport) const {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        children_[i].widget().on_event(tree.children[i], event, layout.child(i), cursor, renderer,
                                       shell, viewport);
    }
}

template <Axis A>
Interaction Flex<A>::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                       const Rect& viewport, Renderer& renderer) const {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const Interaction interaction = children_[i].widget().mouse_interaction(
            tree.children[i], layout.child(i), cursor, viewport, renderer);
        if (interaction != Interaction::None) {
            return interaction;
        }
    }
    return Interaction::None;
}

template class Flex<Axis::Horizontal>;
template class Flex<Axis::Vertical>;

Node Stack::layout(Tree& tree, Renderer& renderer, const Limits& limits) const {
    const Limits bounded = limits.width(width_).height(height_);
    std::vector<Node> nodes(children_.size());
    // Each axis is sized by the layers that do not fill it; a layer filling only one axis
    // (a full-width column) still sizes the other. Where every layer fills an axis, the
    // first layer sets it.
    Size first;
    Size largest;
    bool width_sized = false;
    bool height_sized = false;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const Lengths l = children_[i].widget().size();
        const bool fills_width = l.width.is_fill();
        const bool fills_height = l.height.is_fill();
        if (i > 0 && fills_width && fills_height) {
            continue;
        }
        nodes[i] = children_[i].widget().layout(tree.children[i], renderer, bounded.loose());
        const Size size = nodes[i].size();
        if (i == 0) {
            first = size;
        }
        if (!fills_width) {
            largest.width = std::max(largest.width, size.width);
            width_sized = true;
        }
        if (!fills_height) {
            largest.height = std::max(largest.height, size.height);
            height_sized = true;
        }
    }
    const Size extent{width_sized ? largest.width : first.width,
                      height_sized ? largest.height : first.height};
    const Size size = bounded.resolve(width_, height_, extent);
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const Lengths l = children_[i].widget().size();
        if (l.width.is_fill() || l.height.is_fill()) {
            nodes[i] = children_[i].widget().layout(tree.children[i], renderer, Limits({}, size));
        }
    }
    return Node::with_children(size, std::move(nodes));
}

std::size_t Stack::first_covered(const Tree& tree, Layout layout, Cursor cursor,
                                 const Rect& viewport, Renderer& renderer) const {
    for (std::size_t i = children_.size(); i-- > 0;) {
        const Layout child = layout.child(i);
        if (cursor.is_over(child.bounds()) &&
            children_[i].widget().mouse_interaction(tree.children[i], child, cursor, viewport,
                                                    renderer) != Interaction::None) {
            return i;
        }
    }
    return 0;
}

void Stack::draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
                 Cursor cursor, const Rect& viewport) const {
    const std::size_t covered = first_covered(tree, layout, cursor, viewport, renderer);
    for (std::size_t i = 0; i < children_.size(); ++i) {
        children_[i].widget().draw(tree.children[i], renderer, style, layout.child(i),
                                   i < covered ? Cursor::unavailable() : cursor, viewport);
    }
}

void Stack::operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) const {
    operation.container(nullptr, layout.bounds());
    operation.traverse([&](Operation& op) {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            children_[i].widget().operate(tree.children[i], layout.child(i), renderer, op);
        }
    });
}

void Stack::on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                     Renderer& renderer, Shell& shell, const Rect& viewport) const {
    for (std::size_t i = children_.size(); i-- > 0;) {
        const Layout child = layout.child(i);
        children_[i].widget().on_event(tree.children[i], event, child, cursor, renderer, shell,
                                       viewport);
        if (shell.is_event_captured()) {
            return;
        }
        if (cursor.is_over(child.bounds()) &&
            children_[i].widget().mouse_interaction(tree.children[i], child, cursor, viewport,
                                                    renderer) != Interaction::None) {
            cursor = Cursor::unavailable();
        }
    }
}

Interaction Stack::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                     const Rect& viewport, Renderer& renderer) const {
    for (std::size_t i = children_.size(); i-- > 0;) {
        const Interaction interaction = children_[i].widget().mouse_interaction(
            tree.children[i], layout.child(i), cursor, viewport, renderer);
        if (interaction != Interaction::None) {
            return interaction;
        }
    }
    return Interaction::None;
}

}  // namespace qm::ui
