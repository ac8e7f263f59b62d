#pragma once

// The accessible tree: what assistive technology (a screen reader) is shown of a built view,
// and how it operates it. Every widget whose id starts with "a11y:" is a node named by the rest
// of the id, nested as the widgets are. A node's role and value come from the control it
// reports (a button, a slider, a field), or from the one plain control right inside it: a
// focus ring labelled "a11y:Save" around an unlabelled button is the button "Save". Labelled
// containers and scroll areas are groups, labelled texts are texts.
//
//     const AccessibleTree before = collect_accessible_tree(ui, renderer);
//     ...  // the next view is built
//     const AccessibleTree after = collect_accessible_tree(ui, renderer);
//     const AccessibleChanges changes = diff_accessible_trees(before, after);
//     auto outcome = perform_accessible_action(ui, renderer, "Save", {.kind = Kind::Press});

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/ui/core/accessible_control.hpp>
#include <quillmarsh/ui/core/user_interface.hpp>

namespace qm::ui {

// The prefix of the widget ids that assistive technology sees.
inline constexpr std::string_view kAccessibleIdPrefix = "a11y:";

enum class AccessibleState : std::uint8_t {
    Disabled = 1,
    // It takes the keyboard focus (a focus action may move it there).
    Focusable = 2,
    Focused = 4,
    Checked = 8,
    // A field that hides its text (a password).
    Secure = 16,
};

struct AccessibleRange {
    float value = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
    float step = 0.0f;
    friend bool operator==(const AccessibleRange&, const AccessibleRange&) = default;
};

struct AccessibleNode {
    // The label, as the view gave it (outside text such as an effect's name included).
    std::string name;
    // Set only for the second and later nodes of a repeated name: the name followed by "#2",
    // "#3" and so on.
    std::string repeat_key;
    AccessibleRole role = AccessibleRole::Group;
    std::uint8_t states = 0;
    // A slider's value and range.
    AccessibleRange range{};
    // A field's text (never a secure field's), a text's content.
    std::string text{};
    // Where it is shown, in window coordinates.
    Rect bounds;
    // The parent's index, -1 at the top; the place among the parent's children; one past the
    // last node of its subtree (nodes are in tree order, so the subtree follows the node).
    std::int32_t parent = -1;
    std::uint32_t index_in_parent = 0;
    std::uint32_t end = 0;

    // Unique in the tree and kept across rebuilds while the node stays: the name, or the
    // repeat key.
    std::string_view key() const {
        return repeat_key.empty() ? std::string_view(name) : std::string_view(repeat_key);
    }
    bool has(AccessibleState state) const {
        return (states & static_cast<std::uint8_t>(state)) != 0;
    }
};

struct AccessibleTree {
    std::vector<AccessibleNode> nodes;

    // The node with `key` (a walk through the tree).
    std::optional<std::size_t> find(std::string_view key) const;
    // The first focused node.
    std::optional<std::size_t> focused() const;
    // The children of node `parent` (-1: the top level), in order.
    std::vector<std::size_t> children(std::int32_t parent) const;
};

// Builds the tree of a built view (its base and then its overlays), in the storage of
// `storage` when given (a tree no longer needed: its nodes and their strings are reused).
AccessibleTree collect_accessible_tree(UserInterface& ui, Renderer& renderer,
                                       AccessibleTree storage = {});

// What changed what in a node that stayed.
enum class AccessibleChange : std::uint8_t {
    States = 1,
    Value = 2,
    Text = 4,
    Bounds = 8,
};

// How one tree became the next. A node stays when a node with its key, its role and the same
// parent is there, in the same order among the siblings that stayed; anything else is one node
// removed and one added (so a node that moved to another parent, or past its siblings, is
// added again with its whole subtree).
struct AccessibleChanges {
    struct Changed {
        std::uint32_t index = 0;
        std::uint8_t what = 0;
        friend bool operator==(const Changed&, const Changed&) = default;
    };
    // For each node of the new tree, its index in the old one (-1: added).
    std::vector<std::int32_t> previous;
    // Old-tree indices of the nodes gone, new-tree indices of the nodes new, in tree order.
    std::vector<std::uint32_t> removed;
    std::vector<std::uint32_t> added;
    std::vector<Changed> changed;
    // Another node (or none) has the focus.
    bool focus_moved = false;

    bool empty() const {
        return removed.empty() && added.empty() && changed.empty() && !focus_moved;
    }
};

AccessibleChanges diff_accessible_trees(const AccessibleTree& before, const AccessibleTree& after);

// Keeps a view's accessible tree in step across rebuilds, as a window shown to assistive
// technology needs it: each new tree is compared with the last one, and is built in the
// storage of the one before that once nobody holds it any more.
//
//     AccessibleTreeKeeper keeper;
//     if (auto next = keeper.update(ui, renderer)) {
//         window.update_accessibility(std::move(next->tree), next->changes);
//     }
class AccessibleTreeKeeper {
  public:
    struct Update {
        std::shared_ptr<const AccessibleTree> tree;
        AccessibleChanges changes;
    };
    // The built view's tree with how it differs from the last one; none when it does not (the
    // first tree after a reset always counts).
    std::optional<Update> update(UserInterface& ui, Renderer& renderer);
    // Forgets the last tree: the next one is all new.
    void reset();

  private:
    std::shared_ptr<AccessibleTree> current_;
    std::shared_ptr<AccessibleTree> spare_;
};

// What assistive technology asks of a node.
struct AccessibleAction {
    enum class Kind : std::uint8_t {
        // A button's press (a toggle's press toggles it).
        Press,
        Toggle,
        // One step up or down on a slider, within its range.
        Increase,
        Decrease,
        // A slider's value (clamped into the range and put on its grid), a field's text.
        SetValue,
        SetText,
        // Moves the keyboard focus to the node.
        Focus,
    };
    Kind kind = Kind::Press;
    float value = 0.0f;
    std::string text{};
};

struct AccessibleActionOutcome {
    // What the control published, as a click or typing would have.
    std::vector<Message> messages;
    // The keyboard focus moved (a focus action): the view is to be drawn again.
    bool focus_changed = false;
};

// Operates the node with `key` of the built view. Nothing happens for an unknown key, a
// disabled control, an action its role does not take, or a value or text it already has.
AccessibleActionOutcome perform_accessible_action(UserInterface& ui, Renderer& renderer,
                                                  std::string_view key,
                                                  const AccessibleAction& action);

}  // namespace qm::ui
