#pragma once

#include <optional>
#include <vector>

#include <quillmarsh/ui/core/accessible_tree.hpp>
#include <quillmarsh/ui/core/operation.hpp>

namespace qm::ui {

// One pass over a built view that gathers its accessible nodes, and beside each node what
// operates it: the focus it takes and the control it reports. Those point into the view, so
// they serve only until it is rebuilt.
class AccessibleCollector final : public ShownOperation {
  public:
    struct Handles {
        // The report that made the node, to tell the same widget's control report.
        const WidgetId* id = nullptr;
        // The labelled widget's own focus (a focus ring, a field), and its control's.
        Focusable* focus = nullptr;
        Focusable* control_focus = nullptr;
        std::uint32_t child_count = 0;
        bool has_control = false;
    };

    // With `keep_controls` the control reports are kept too, for an action.
    explicit AccessibleCollector(bool keep_controls = false) : keep_controls_(keep_controls) {}

    // Runs over the whole view and finishes the nodes (keys, focus states), building them in
    // `storage` (the nodes of a tree no longer needed, whose strings keep their room).
    void collect(UserInterface& ui, Renderer& renderer, std::vector<AccessibleNode> storage = {});

    void container(const WidgetId* id, Rect bounds) override { report(id, bounds, nullptr); }
    void focusable(Focusable& state, const WidgetId* id, Rect bounds) override {
        report(id, bounds, &state);
    }
    void scrollable(ScrollableState& state, const WidgetId* id, Rect bounds, Rect content_bounds,
                    Vector translation) override;
    void text(const WidgetId* id, Rect bounds, std::string_view text) override;
    void control(const ControlReport& control, const WidgetId* id, Rect bounds) override;
    void traverse(const std::function<void(Operation&)>& children) override;

    std::vector<AccessibleNode> nodes;
    std::vector<Handles> handles;
    // By node, when kept.
    std::vector<std::optional<ControlReport>> controls;

    // The focus a node's focus action moves: its own, else its control's.
    Focusable* focus_of(std::size_t index) const;

  private:
    std::optional<std::uint32_t> report(const WidgetId* id, Rect bounds, Focusable* focus);
    // The next node, fresh or recycled.
    AccessibleNode& next_node();
    void take_control(std::uint32_t index, const ControlReport& control);
    void finish();

    // The node the last report at this level made: the next traversal visits its children.
    std::optional<std::uint32_t> pending_;
    // The nodes whose children are being visited, innermost last.
    std::vector<std::uint32_t> open_;
    std::uint32_t top_count_ = 0;
    // Nodes made so far; `nodes` may hold more, recycled ones.
    std::uint32_t count_ = 0;
    bool keep_controls_;
};

}  // namespace qm::ui
