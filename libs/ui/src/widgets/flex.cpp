/*
 * Arranges children along one axis (FlexBase) or on top of each other (StackBase), and lets the
 * children of a keyed row keep their state when their order changes. Child i, tree.children[i] and
 * layout.child(i) belong together throughout, so the tree has to be reconciled before layout, and
 * layout has to run before drawing or events. FlexBase goes through its children in order; for
 * events and pointer queries StackBase starts at the topmost and hides the pointer from layers
 * under one that reacts to it.
 */
#include <optional>
#include <unordered_map>

#include <quillmarsh/ui/widgets/flex.hpp>

namespace qm::ui {

Node FlexBase::layout(Tree& tree, Renderer& renderer, const Limits& limits) const {
    std::vector<FlexItem> items;
    items.reserve(children_.size());
    for (const auto& child : children_) {
        const Lengths l = child.widget().size();
        items.push_back({l.width, l.height});
    }
    return flex_layout(axis_, limits, width_, height_, padding_, spacing_, align_, items,
                       [&](std::size_t i, const Limits& l) {
                           return children_[i].widget().layout(tree.children[i], renderer, l);
                       });
}

void FlexBase::draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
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

void FlexBase::operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) const {
    operation.container(nullptr, layout.bounds());
    operation.traverse([&](Operation& op) {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            children_[i].widget().operate(tree.children[i], layout.child(i), renderer, op);
        }
    });
}

void FlexBase::on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                        Renderer& renderer, Shell& shell, const Rect& viewport) const {
    // The loop does not stop once a child captures the event. The frame flag tells deliver_event
    // that the event is a redraw request.
    const bool frame = window_event<window::RedrawRequested>(event) != nullptr;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Tree& child = tree.children[i];
        deliver_event(child, frame, shell, [&] {
            children_[i].widget().on_event(child, event, layout.child(i), cursor, renderer, shell,
                                           viewport);
        });
    }
}

Interaction FlexBase::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                        const Rect& viewport, Renderer& renderer) const {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const Layout child = layout.child(i);
        // Children out of sight are not under the pointer (long scrolled lists).
        if (!child.bounds().intersects(viewport)) {
            continue;
        }
        const Interaction interaction = children_[i].widget().mouse_interaction(
            tree.children[i], child, cursor, viewport, renderer);
        if (interaction != Interaction::None) {
            return interaction;
        }
    }
    return Interaction::None;
}

namespace {

// The keys a keyed row or column had at its last reconcile, one per child node.
struct KeyedState {
    std::vector<std::uint64_t> keys;
    std::vector<bool> has_key;
};

}  // namespace

std::uint64_t key_of(std::string_view text) {
    // FNV-1a, 64 bits.
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : text) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed, which
        // would flip the upper bits of h and make keys differ between platforms.
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return h;
}

void FlexBase::add(Element child, std::uint64_t key, bool has_key) {
    const Lengths hint = child.widget().size_hint();
    width_ = width_.enclose(hint.width);
    height_ = height_.enclose(hint.height);
    // Most rows and columns hold a handful of children: room for four at once saves the
    // vector's first regrowths in every view.
    if (children_.empty()) {
        children_.reserve(4);
    }
    children_.push_back(std::move(child));
    // Keys are kept only in keyed mode, so keyed_ must be set before the first add: diff indexes
    // keys_ and has_key_ by child position. A child without a key still adds an entry to both
    // lists.
    if (keyed_) {
        keys_.push_back(key);
        has_key_.push_back(has_key);
    }
}

StateTag FlexBase::state_tag() const {
    return keyed_ ? state_tag_of<KeyedState>() : stateless();
}

std::any FlexBase::new_state() const {
    if (!keyed_) {
        return {};
    }
    // A new node starts with the keys of the children it is built from, which the next diff
    // compares against.
    return KeyedState{keys_, has_key_};
}

void FlexBase::diff(Tree& tree) const {
    // A rebuilt child may have something new to show: it takes the next frame.
    for (Tree& child : tree.children) {
        // The flag is set before any node is moved, so reordered nodes carry it to their new
        // place.
        child.wants_frames = true;
    }
    if (!keyed_) {
        tree.diff_children(children_);
        return;
    }
    auto& state = tree.state_as<KeyedState>();
    const bool same_keys = state.keys == keys_ && state.has_key == has_key_;
    // Equal keys in equal order need no lookup, as position already pairs them. The same path
    // serves when the saved keys do not line up with the nodes, since the matching below relies on
    // keys[j] describing old[j].
    if (same_keys || state.keys.size() != tree.children.size()) {
        tree.diff_children(children_);
        state.keys = keys_;
        state.has_key = has_key_;
        return;
    }
    // Each keyed child takes the node that had its key; the others take the nodes of the
    // children that had none, in order. What is left over is dropped.
    std::vector<Tree> old = std::move(tree.children);
    std::unordered_multimap<std::uint64_t, std::size_t> by_key;
    std::vector<std::size_t> unkeyed;
    for (std::size_t j = 0; j < old.size(); ++j) {
        if (state.has_key[j]) {
            by_key.emplace(state.keys[j], j);
        } else {
            unkeyed.push_back(j);
        }
    }
    std::size_t next_unkeyed = 0;
    tree.children.clear();
    tree.children.reserve(children_.size());
    // With old keys 1, 2, 3 and new keys 3, 1, 4, the first child takes old node 2, the second
    // takes old node 0, the third gets a new node, and old node 1, which had key 2, goes away with
    // its state.
    for (std::size_t i = 0; i < children_.size(); ++i) {
        std::optional<std::size_t> match;
        if (has_key_[i]) {
            if (const auto it = by_key.find(keys_[i]); it != by_key.end()) {
                match = it->second;
                // Erasing the entry keeps a duplicate key from handing out the same node twice: a
                // second child with that key takes another node saved under it, or a new one.
                by_key.erase(it);
            }
        } else if (next_unkeyed < unkeyed.size()) {
            match = unkeyed[next_unkeyed++];
        }
        if (match) {
            // Nodes are moved out of old but not erased from it, so the indices in by_key and
            // unkeyed stay valid.
            tree.children.push_back(std::move(old[*match]));
            tree.children.back().diff(children_[i].widget());
        } else {
            tree.children.push_back(Tree::of(children_[i].widget()));
        }
    }
    // The saved keys have to follow the new order, or the next diff would pair children with the
    // wrong nodes.
    state.keys = keys_;
    state.has_key = has_key_;
}

void StackBase::add(Element child) {
    const Lengths hint = child.widget().size_hint();
    width_ = width_.enclose(hint.width);
    height_ = height_.enclose(hint.height);
    children_.push_back(std::move(child));
}

// The first pass measures layers, the second lays out again those that fill an axis, now that the
// stack's size is known. With a filling background measured at 400 by 300 under a label of 120 by
// 40 that fills neither axis, the label alone sets the extent, and the background is laid out
// again within the size resolved from 120 by 40.
Node StackBase::layout(Tree& tree, Renderer& renderer, const Limits& limits) const {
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
        // Layer 0 is measured even when it fills both axes, because its size is the fallback for
        // an axis that no layer sizes. The layers skipped here get their nodes in the second pass.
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

// Searches from the top for a layer that is under the pointer and reacts to it. The result 0 also
// stands for no such layer, since it hides the pointer from nothing. With three layers and the
// reacting one at index 1, layer 0 is drawn without a cursor and layers 1 and 2 with it.
std::size_t StackBase::first_covered(const Tree& tree, Layout layout, Cursor cursor,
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

void StackBase::draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
                     Cursor cursor, const Rect& viewport) const {
    const std::size_t covered = first_covered(tree, layout, cursor, viewport, renderer);
    for (std::size_t i = 0; i < children_.size(); ++i) {
        children_[i].widget().draw(tree.children[i], renderer, style, layout.child(i),
                                   i < covered ? Cursor::unavailable() : cursor, viewport);
    }
}

void StackBase::operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) const {
    operation.container(nullptr, layout.bounds());
    operation.traverse([&](Operation& op) {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            children_[i].widget().operate(tree.children[i], layout.child(i), renderer, op);
        }
    });
}

void StackBase::on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor,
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
            // Lower layers still receive the event, a key press for instance, but without a
            // pointer, so they do not react to a click meant for this layer. The query runs after
            // on_event and so sees the state the event left behind.
            cursor = Cursor::unavailable();
        }
    }
}

Interaction StackBase::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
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
