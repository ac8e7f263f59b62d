/*
 * Builds the accessible tree of a view and keeps it current between rebuilds. The tree is a flat
 * list in visiting order: each node's subtree runs from its own index up to `end`. During a pass,
 * report() makes a node for a labelled widget and leaves it pending, traverse() opens it as the
 * parent of what follows, and control() gives it a role and values. Once the pass is over,
 * finish() sets the focus states and the unique keys. AccessibleTreeKeeper then compares the
 * result with the last tree and hands out an update only if something differs.
 */
#include <algorithm>
#include <numeric>
#include <utility>

#include <quillmarsh/ui/core/accessible_tree.hpp>

#include "core/accessible_collector.hpp"

namespace qm::ui {

namespace {

bool is_labelled(const WidgetId* id) {
    return id != nullptr && id->starts_with(kAccessibleIdPrefix);
}

// Only ever adds a bit, so a node's states must start from 0, as next_node sees to.
void set(AccessibleNode& node, AccessibleState state, bool on) {
    if (on) {
        node.states |= static_cast<std::uint8_t>(state);
    }
}

// Gives the second and later nodes of a repeated name the keys "name#2", "name#3"…, skipping
// any key that is another node's name, so every key is unique. Names are grouped by their
// hash (most are unique, and one sort of numbers is cheap); equal names are found inside a
// group.
void assign_keys(std::vector<AccessibleNode>& nodes) {
    struct Entry {
        std::size_t hash;
        std::uint32_t index;
    };
    const std::hash<std::string_view> hash_of;
    std::vector<Entry> entries(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        entries[i] = {hash_of(nodes[i].name), static_cast<std::uint32_t>(i)};
    }
    // Ties go by index, so the first node of a repeated name in tree order is the one that keeps
    // the bare name.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
    });
    // For the names "a", "a" and "a#2", the second node cannot take "a#2" and gets "a#3".
    const auto is_a_name = [&](const std::string& key) {
        const std::size_t h = hash_of(key);
        auto at = std::lower_bound(entries.begin(), entries.end(), h,
                                   [](const Entry& e, std::size_t v) { return e.hash < v; });
        for (; at != entries.end() && at->hash == h; ++at) {
            if (nodes[at->index].name == key) {
                return true;
            }
        }
        return false;
    };
    // The next suffix of each name that repeats, kept by the name's first node.
    std::vector<std::size_t> next(nodes.size(), 2);
    for (std::size_t run = 0; run < entries.size();) {
        std::size_t end = run + 1;
        while (end < entries.size() && entries[end].hash == entries[run].hash) {
            ++end;
        }
        // Inside a run the nodes are in tree order.
        for (std::size_t i = run; i < end; ++i) {
            AccessibleNode& node = nodes[entries[i].index];
            std::optional<std::uint32_t> first;
            for (std::size_t j = run; j < i && !first; ++j) {
                if (nodes[entries[j].index].name == node.name) {
                    first = entries[j].index;
                }
            }
            if (!first) {
                // A recycled node may still hold the key of its former use, which next_node does
                // not clear.
                node.repeat_key.clear();
                continue;
            }
            std::string key;
            do {
                // The counter lives with the first node of the name, so a third "a" goes on from
                // the suffix after the second's instead of trying from 2 again.
                key = node.name + "#" + std::to_string(next[*first]++);
            } while (is_a_name(key));
            node.repeat_key = std::move(key);
        }
        run = end;
    }
}

}  // namespace

// Good for one pass per collector: the count, the handles and the top-level count are not set
// back.
void AccessibleCollector::collect(UserInterface& ui, Renderer& renderer,
                                  std::vector<AccessibleNode> storage) {
    // The old nodes stay in the list and are overwritten one by one; count_, not the list's size,
    // tells how many belong to this pass.
    nodes = std::move(storage);
    handles.reserve(nodes.size());
    if (keep_controls_) {
        controls.reserve(nodes.size());
    }
    ui.operate(renderer, *this);
    finish();
}

// The reference holds only until the next call, which may grow the list and move the nodes.
AccessibleNode& AccessibleCollector::next_node() {
    if (count_ == nodes.size()) {
        ++count_;
        return nodes.emplace_back();
    }
    AccessibleNode& node = nodes[count_++];
    node.name.clear();
    node.text.clear();
    node.role = AccessibleRole::Group;
    node.states = 0;
    node.range = {};
    node.bounds = {};
    node.parent = -1;
    node.index_in_parent = 0;
    node.end = 0;
    return node;
}

std::optional<std::uint32_t> AccessibleCollector::report(const WidgetId* id, Rect bounds,
                                                         Focusable* focus) {
    // Done even for an unlabelled widget; otherwise its children would be hung under the sibling
    // reported before it.
    pending_.reset();
    if (!is_labelled(id)) {
        return std::nullopt;
    }
    const std::uint32_t index = count_;
    AccessibleNode& node = next_node();
    node.name.assign(id->begin() + static_cast<std::ptrdiff_t>(kAccessibleIdPrefix.size()),
                     id->end());
    node.bounds = shown(bounds);
    // A leaf until traverse() has visited its children and widened the span.
    node.end = index + 1;
    if (open_.empty()) {
        // Position among labelled siblings only; unlabelled widgets in between take no number.
        node.index_in_parent = top_count_++;
    } else {
        node.parent = static_cast<std::int32_t>(open_.back());
        node.index_in_parent = handles[open_.back()].child_count++;
    }
    // One entry per node made, in the same order, so that handles[i] always belongs to nodes[i].
    handles.push_back(Handles{.id = id, .focus = focus});
    if (keep_controls_) {
        controls.emplace_back();
    }
    pending_ = index;
    return index;
}

void AccessibleCollector::scrollable(ScrollableState& state, const WidgetId* id, Rect bounds,
                                     Rect content_bounds, Vector translation) {
    ShownOperation::scrollable(state, id, bounds, content_bounds, translation);
    report(id, bounds, nullptr);
}

void AccessibleCollector::text(const WidgetId* id, Rect bounds, std::string_view text) {
    if (const auto index = report(id, bounds, nullptr)) {
        nodes[*index].role = AccessibleRole::Text;
        nodes[*index].text.assign(text);
    }
}

void AccessibleCollector::control(const ControlReport& control, const WidgetId* id, Rect bounds) {
    if (is_labelled(id)) {
        // The widget's own report made its node just before; a control that reports nothing
        // else makes one now.
        if (pending_ && handles[*pending_].id == id) {
            take_control(*pending_, control);
        } else if (const auto index = report(id, bounds, nullptr)) {
            take_control(*index, control);
        }
        return;
    }
    // An unlabelled control (or a declared role) is the innermost labelled node's, when that
    // node has neither a control nor labelled children yet: the focus ring around a button.
    if (!open_.empty()) {
        const std::uint32_t owner = open_.back();
        // The first control wins: later unlabelled ones under the same node are ignored, as are
        // those that follow a labelled child.
        if (!handles[owner].has_control && handles[owner].child_count == 0) {
            take_control(owner, control);
        }
    }
}

void AccessibleCollector::take_control(std::uint32_t index, const ControlReport& control) {
    AccessibleNode& node = nodes[index];
    node.role = control.role;
    set(node, AccessibleState::Disabled, !control.enabled);
    switch (control.role) {
        case AccessibleRole::Toggle:
            set(node, AccessibleState::Checked, control.checked);
            break;
        case AccessibleRole::Slider:
            node.range = {control.value, control.min, control.max, control.step};
            break;
        case AccessibleRole::TextField:
            set(node, AccessibleState::Secure, control.secure);
            // A secure field's text is kept out of the node, though a kept control report still
            // carries it.
            node.text.assign(control.secure ? std::string_view() : control.text);
            break;
        default:
            break;
    }
    handles[index].has_control = true;
    handles[index].control_focus = control.focus;
    if (keep_controls_) {
        controls[index] = control;
    }
}

void AccessibleCollector::traverse(const std::function<void(Operation&)>& children) {
    // Taken before the children run, because their reports overwrite pending_. When nothing is
    // pending, the children join the node already open further out.
    const std::optional<std::uint32_t> opened = std::exchange(pending_, std::nullopt);
    if (opened) {
        open_.push_back(*opened);
    }
    ShownOperation::traverse(children);
    if (opened) {
        // One past the last descendant: if node 3 had nodes 4 and 5 made below it, its end is 6.
        nodes[*opened].end = count_;
        open_.pop_back();
    }
    // Drops the last child's node, so that a following traversal does not take it for its parent.
    pending_.reset();
}

Focusable* AccessibleCollector::focus_of(std::size_t index) const {
    const Handles& h = handles[index];
    return h.focus != nullptr ? h.focus : h.control_focus;
}

void AccessibleCollector::finish() {
    // Cuts off recycled nodes that this pass did not need; they have no handles.
    nodes.resize(count_);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        AccessibleNode& node = nodes[i];
        const Handles& h = handles[i];
        // Focus on either the widget or its control counts. Being disabled removes the focusable
        // state below, but not the focused one.
        const bool focused = (h.focus != nullptr && h.focus->is_focused()) ||
                             (h.control_focus != nullptr && h.control_focus->is_focused());
        set(node, AccessibleState::Focusable,
            focus_of(i) != nullptr && !node.has(AccessibleState::Disabled));
        set(node, AccessibleState::Focused, focused);
    }
    assign_keys(nodes);
}

AccessibleTree collect_accessible_tree(UserInterface& ui, Renderer& renderer,
                                       AccessibleTree storage) {
    // Only the nodes leave this function; the pointers into the view go with the collector.
    AccessibleCollector collector;
    collector.collect(ui, renderer, std::move(storage.nodes));
    return AccessibleTree{std::move(collector.nodes)};
}

std::optional<AccessibleTreeKeeper::Update> AccessibleTreeKeeper::update(UserInterface& ui,
                                                                         Renderer& renderer) {
    // A tree nobody shows any more lends its storage to the next one.
    AccessibleTree storage;
    // A use count of 1 means no receiver of an earlier update still holds the tree, so its nodes
    // may be overwritten.
    if (spare_ && spare_.use_count() == 1) {
        storage = std::move(*spare_);
    }
    spare_.reset();
    auto next =
        std::make_shared<AccessibleTree>(collect_accessible_tree(ui, renderer, std::move(storage)));
    // The first update is compared with an empty tree, which lists all its nodes as added; it is
    // returned even if the view has none.
    const AccessibleTree none;
    AccessibleChanges changes = diff_accessible_trees(current_ ? *current_ : none, *next);
    if (current_ && changes.empty()) {
        // The new tree equals the current one, so receivers keep the tree they have and this one
        // becomes storage for the next pass.
        spare_ = std::move(next);
        return std::nullopt;
    }
    // The replaced tree is reused at the next update if its receivers have let go of it by then;
    // otherwise that update starts with new storage.
    spare_ = std::exchange(current_, next);
    return Update{std::move(next), std::move(changes)};
}

// The next update then reports the whole tree as added, as the first one did.
void AccessibleTreeKeeper::reset() {
    current_.reset();
    spare_.reset();
}

std::optional<std::size_t> AccessibleTree::find(std::string_view key) const {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].key() == key) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> AccessibleTree::focused() const {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].has(AccessibleState::Focused)) {
            return i;
        }
    }
    return std::nullopt;
}

// Lists direct children only; a negative parent means the top level. Any other parent must be a
// valid index.
std::vector<std::size_t> AccessibleTree::children(std::int32_t parent) const {
    std::vector<std::size_t> out;
    std::size_t i = parent < 0 ? 0 : static_cast<std::size_t>(parent) + 1;
    const std::size_t end = parent < 0 ? nodes.size() : nodes[static_cast<std::size_t>(parent)].end;
    while (i < end) {
        out.push_back(i);
        // Jumps over the child's whole subtree: with node 0 ending at 3 and node 3 ending at 4,
        // the top level is 0 and 3. The lower bound of i + 1 keeps the loop moving when a node's
        // end was never set.
        i = std::max<std::size_t>(nodes[i].end, i + 1);
    }
    return out;
}

}  // namespace qm::ui
