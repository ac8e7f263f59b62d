/*
 * Checks diff_accessible_trees on small hand-written trees, with no widgets or window involved.
 * Each case gives a before and an after list of specs; tree() turns both into real node arrays,
 * filling in the sibling positions and subtree ends that the specs leave out. The resulting index
 * lists, change bits and focus flag are then compared with the expected ones.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/ui/core/accessible_tree.hpp>

namespace qm::ui {
namespace {

// A parent is an index into the same list, and -1 makes a root, so {"B", 0} is a child of the
// first entry. Cases rely on the field order and give only the leading fields they need.
struct Spec {
    std::string key;
    std::int32_t parent = -1;
    AccessibleRole role = AccessibleRole::Group;
    std::uint8_t states = 0;
    float value = 0.0f;
    std::string text{};
    Rect bounds{};
};

constexpr auto kFocused = static_cast<std::uint8_t>(AccessibleState::Focused);

// A tree in tree order; each parent comes before its children.
AccessibleTree tree(const std::vector<Spec>& specs) {
    AccessibleTree out;
    // Slot 0 counts the roots and slot p + 1 the children of node p, hence the extra element. In
    // {"A"}, {"B", 0}, {"C", 0}, C reads slot 1 after B has raised it and gets index_in_parent 1.
    std::vector<std::uint32_t> child_count(specs.size() + 1, 0);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const Spec& s = specs[i];
        AccessibleNode& n = out.nodes.emplace_back();
        n.name = s.key;
        n.role = s.role;
        n.states = s.states;
        // Only the first number varies between specs, so a difference in range can come from the
        // value alone.
        n.range = {s.value, 0.0f, 1.0f, 0.1f};
        n.text = s.text;
        n.bounds = s.bounds;
        n.parent = s.parent;
        n.index_in_parent =
            child_count[s.parent < 0 ? 0 : static_cast<std::size_t>(s.parent) + 1]++;
        // Each node starts as a leaf, whose subtree ends right after itself.
        n.end = static_cast<std::uint32_t>(i + 1);
    }
    // Going backwards means a node's end is final before it is folded into its parent. For Left,
    // Card under Left, Play under Card, and Right, the ends start as 1, 2, 3, 4; Play lifts Card
    // to 3, Card lifts Left to 3, and Right keeps 4. An empty list skips the loop.
    for (std::size_t i = out.nodes.size(); i-- > 0;) {
        if (const std::int32_t p = out.nodes[i].parent; p >= 0) {
            auto& parent = out.nodes[static_cast<std::size_t>(p)];
            parent.end = std::max(parent.end, out.nodes[i].end);
        }
    }
    return out;
}

// Joins several kinds of change into the one mask that a changed entry carries.
constexpr std::uint8_t bits(std::initializer_list<AccessibleChange> changes) {
    std::uint8_t out = 0;
    for (const AccessibleChange c : changes) {
        out |= static_cast<std::uint8_t>(c);
    }
    return out;
}

TEST(AccessibleDiff, NodesStayByKeyParentAndOrder) {
    using C = AccessibleChanges::Changed;
    using enum AccessibleChange;
    // `previous` has one entry per node of the after tree: its index in the before tree, or -1 if
    // it is new. `removed` holds indices into the before tree, `added` into the after tree.
    struct Case {
        const char* name;
        std::vector<Spec> before;
        std::vector<Spec> after;
        std::vector<std::int32_t> previous;
        std::vector<std::uint32_t> removed;
        std::vector<std::uint32_t> added;
        std::vector<C> changed;
        bool focus_moved = false;
    };
    // Kept siblings must stay in their old order. When A, B becomes B, A, B is matched to old
    // index 1; A would then have to go back to 0, so it is reported as removed and added instead.
    // Novelty also passes down: Play still sits under Card after Card moves to Right, yet it is
    // new because its parent is.
    const Case cases[] = {
        {"nothing changed", {{"A"}, {"B", 0}}, {{"A"}, {"B", 0}}, {0, 1}, {}, {}, {}},
        {"a node in front shifts the others but keeps them",
         {{"A"}, {"B"}},
         {{"New"}, {"A"}, {"B"}},
         {-1, 0, 1},
         {},
         {0},
         {}},
        {"a node gone from the middle", {{"A"}, {"B"}, {"C"}}, {{"A"}, {"C"}}, {0, 2}, {1}, {}, {}},
        {"states, value, text and place change in place",
         {{"Mute", -1, AccessibleRole::Toggle},
          {"Gain", -1, AccessibleRole::Slider, 0, 0.5f},
          {"Name", -1, AccessibleRole::TextField, 0, 0, "Rob"},
          {"Card", -1, AccessibleRole::ListItem, 0, 0, "", {0, 0, 10, 10}}},
         {{"Mute", -1, AccessibleRole::Toggle, 8},
          {"Gain", -1, AccessibleRole::Slider, 0, 0.6f},
          {"Name", -1, AccessibleRole::TextField, 0, 0, "Robot"},
          {"Card", -1, AccessibleRole::ListItem, 0, 0, "", {0, 40, 10, 10}}},
         {0, 1, 2, 3},
         {},
         {},
         {C{0, bits({States})}, C{1, bits({Value})}, C{2, bits({Text})}, C{3, bits({Bounds})}}},
        {"focus moves from one node to another",
         {{"A", -1, AccessibleRole::Button, kFocused}, {"B", -1, AccessibleRole::Button}},
         {{"A", -1, AccessibleRole::Button}, {"B", -1, AccessibleRole::Button, kFocused}},
         {0, 1},
         {},
         {},
         {C{0, bits({States})}, C{1, bits({States})}},
         true},
        {"focus leaves the last focused node, which goes",
         {{"A", -1, AccessibleRole::Button, kFocused}},
         {},
         {},
         {0},
         {},
         {},
         true},
        {"a node under another parent is a new node, with its subtree",
         {{"Left"}, {"Card", 0}, {"Play", 1}, {"Right"}},
         {{"Left"}, {"Right"}, {"Card", 1}, {"Play", 2}},
         {0, 3, -1, -1},
         {1, 2},
         {2, 3},
         {}},
        {"a node that passed its sibling is new, the sibling stays",
         {{"A"}, {"B"}},
         {{"B"}, {"A"}},
         {1, -1},
         {0},
         {1},
         {}},
        {"a node whose role changed is new, and so are its children",
         {{"Card"}, {"Title", 0}},
         {{"Card", -1, AccessibleRole::ListItem}, {"Title", 0}},
         {-1, -1},
         {0, 1},
         {0, 1},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both trees are temporaries that end with this statement; the checks below need only
        // indices, bits and flags.
        const AccessibleChanges changes = diff_accessible_trees(tree(c.before), tree(c.after));
        EXPECT_EQ(changes.previous, c.previous);
        EXPECT_EQ(changes.removed, c.removed);
        EXPECT_EQ(changes.added, c.added);
        EXPECT_EQ(changes.changed, c.changed);
        EXPECT_EQ(changes.focus_moved, c.focus_moved);
        // A focus move alone makes the result non-empty, as when the focused node goes. `previous`
        // does not count: in the first case it is {0, 1} and the result is still empty.
        EXPECT_EQ(changes.empty(),
                  c.removed.empty() && c.added.empty() && c.changed.empty() && !c.focus_moved);
    }
}

}  // namespace
}  // namespace qm::ui
