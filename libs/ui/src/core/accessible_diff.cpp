/*
 * Compares two accessible trees and lists what was added, removed or changed, and whether the
 * focus moved. Nodes are matched by key in one walk over the new tree, which relies on parents
 * standing before their children. A match counts only if role, parent and order among siblings
 * hold too; otherwise the node is both removed and added. Indices in `added` and `changed` refer
 * to the new tree, those in `removed` to the old one.
 */
#include <algorithm>
#include <numeric>

#include <quillmarsh/ui/core/accessible_tree.hpp>

namespace qm::ui {

namespace {

// Returns a bit mask, 0 when nothing differs. Role and parent are left out because the caller has
// already matched them.
std::uint8_t what_changed(const AccessibleNode& before, const AccessibleNode& after) {
    std::uint8_t what = 0;
    const auto mark = [&](bool changed, AccessibleChange change) {
        if (changed) {
            what |= static_cast<std::uint8_t>(change);
        }
    };
    mark(before.states != after.states, AccessibleChange::States);
    mark(before.range != after.range, AccessibleChange::Value);
    mark(before.text != after.text, AccessibleChange::Text);
    mark(before.bounds != after.bounds, AccessibleChange::Bounds);
    return what;
}

// The old tree's nodes by key, sorted once the first node is not found where it was.
class KeyIndex {
  public:
    explicit KeyIndex(const std::vector<AccessibleNode>& nodes) : nodes_(nodes) {}

    // Keys must be unique, as assign_keys makes them; among equal keys this would return just one.
    std::optional<std::uint32_t> find(std::string_view key) {
        if (sorted_.size() != nodes_.size()) {
            sorted_.resize(nodes_.size());
            std::iota(sorted_.begin(), sorted_.end(), 0u);
            std::sort(sorted_.begin(), sorted_.end(), [&](std::uint32_t a, std::uint32_t b) {
                return nodes_[a].key() < nodes_[b].key();
            });
        }
        const auto at = std::lower_bound(
            sorted_.begin(), sorted_.end(), key,
            [&](std::uint32_t i, std::string_view k) { return nodes_[i].key() < k; });
        if (at == sorted_.end() || nodes_[*at].key() != key) {
            return std::nullopt;
        }
        return *at;
    }

  private:
    const std::vector<AccessibleNode>& nodes_;
    std::vector<std::uint32_t> sorted_;
};

}  // namespace

AccessibleChanges diff_accessible_trees(const AccessibleTree& before, const AccessibleTree& after) {
    const std::vector<AccessibleNode>& old = before.nodes;
    const std::vector<AccessibleNode>& now = after.nodes;
    AccessibleChanges changes;
    // -1 marks a node with no counterpart in the old tree.
    changes.previous.assign(now.size(), -1);
    std::vector<bool> kept(old.size(), false);
    KeyIndex index(old);
    // Per parent (its new index + 1, 0 for the top level): the old index of its last child
    // that stayed, so a child found before an earlier sibling is a move.
    std::vector<std::int32_t> last_kept(now.size() + 1, -1);

    for (std::size_t i = 0; i < now.size(); ++i) {
        const AccessibleNode& node = now[i];
        // Most rebuilds leave the nodes in place: the one after the last match is tried first.
        const std::size_t guess =
            i > 0 && changes.previous[i - 1] >= 0 ? changes.previous[i - 1] + 1u : i;
        std::optional<std::uint32_t> match;
        if (guess < old.size() && old[guess].key() == node.key()) {
            match = static_cast<std::uint32_t>(guess);
        } else {
            match = index.find(node.key());
        }
        if (match && !kept[*match]) {
            const AccessibleNode& was = old[*match];
            // The parent's own match is already known here. If the parent was added, its children
            // are added too, so a replaced subtree is reported whole.
            const bool same_parent = node.parent < 0
                                         ? was.parent < 0
                                         : changes.previous[node.parent] >= 0 &&
                                               was.parent == changes.previous[node.parent];
            std::int32_t& last =
                last_kept[node.parent < 0 ? 0 : static_cast<std::size_t>(node.parent) + 1];
            // For childless siblings A, B, C reordered to C, A, B, node C matches old index 2
            // first; A at 0 and B at 1 then lie before it, so both are reported as removed and
            // added.
            if (was.role == node.role && same_parent && static_cast<std::int32_t>(*match) > last) {
                changes.previous[i] = static_cast<std::int32_t>(*match);
                kept[*match] = true;
                last = static_cast<std::int32_t>(*match);
                if (const std::uint8_t what = what_changed(was, node)) {
                    changes.changed.push_back({static_cast<std::uint32_t>(i), what});
                }
                continue;
            }
        }
        changes.added.push_back(static_cast<std::uint32_t>(i));
    }
    for (std::size_t j = 0; j < old.size(); ++j) {
        if (!kept[j]) {
            changes.removed.push_back(static_cast<std::uint32_t>(j));
        }
    }
    const std::optional<std::size_t> was_focused = before.focused();
    const std::optional<std::size_t> focused = after.focused();
    // Compared through the match, so a focused node that merely shifted to another index is no
    // move, while focus on an added node is.
    changes.focus_moved = focused ? !was_focused || changes.previous[*focused] !=
                                                        static_cast<std::int32_t>(*was_focused)
                                  : was_focused.has_value();
    return changes;
}

}  // namespace qm::ui
