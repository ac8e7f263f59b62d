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

void set(AccessibleNode& node, AccessibleState state, bool on) {
    if (on) {
        node.states |= static_cast<std::uint8_t>(state);
    }
}

// Gives the second and later nodes of a repeated name the keys "name#2", "name#3"…, skipping
// any key that is another node's name, so every key is unique.
void assign_keys(std::vector<AccessibleNode>& nodes) {
    std::vector<std::uint32_t> order(nodes.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return nodes[a].name < nodes[b].name;
    });
    const auto is_a_name = [&](const std::string& key) {
        const auto at = std::lower_bound(
            order.begin(), order.end(), key,
            [&](std::uint32_t i, const std::string& k) { return nodes[i].name < k; });
        return at != order.end() && nodes[*at].name == key;
    };
    // Within a run of one name the suffixes count up in tree order (the sort is stable).
    std::size_t next = 2;
    for (std::size_t i = 0; i < order.size(); ++i) {
        AccessibleNode& node = nodes[order[i]];
        if (i == 0 || nodes[order[i - 1]].name != node.name) {
            node.key = node.name;
            next = 2;
            continue;
        }
        std::string key;
        do {
            key = node.name + "#" + std::to_string(next++);
        } while (is_a_name(key));
        node.key = std::move(key);
    }
}

}  // namespace

void AccessibleCollector::collect(UserInterface& ui, Renderer& renderer) {
    ui.operate(renderer, *this);
    finish();
}

std::optional<std::uint32_t> AccessibleCollector::report(const WidgetId* id, Rect bounds,
                                                         Focusable* focus) {
    pending_.reset();
    if (!is_labelled(id)) {
        return std::nullopt;
    }
    const auto index = static_cast<std::uint32_t>(nodes.size());
    AccessibleNode& node = nodes.emplace_back();
    node.name.assign(id->begin() + static_cast<std::ptrdiff_t>(kAccessibleIdPrefix.size()),
                     id->end());
    node.bounds = shown(bounds);
    node.end = index + 1;
    if (open_.empty()) {
        node.index_in_parent = top_count_++;
    } else {
        node.parent = static_cast<std::int32_t>(open_.back());
        node.index_in_parent = handles[open_.back()].child_count++;
    }
    handles.push_back(Handles{.id = id, .focus = focus, .control = std::nullopt});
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
        if (!handles[owner].control && handles[owner].child_count == 0) {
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
            node.text.assign(control.secure ? std::string_view() : control.text);
            break;
        default:
            break;
    }
    handles[index].control = control;
}

void AccessibleCollector::traverse(const std::function<void(Operation&)>& children) {
    const std::optional<std::uint32_t> opened = std::exchange(pending_, std::nullopt);
    if (opened) {
        open_.push_back(*opened);
    }
    ShownOperation::traverse(children);
    if (opened) {
        nodes[*opened].end = static_cast<std::uint32_t>(nodes.size());
        open_.pop_back();
    }
    pending_.reset();
}

Focusable* AccessibleCollector::focus_of(std::size_t index) const {
    const Handles& h = handles[index];
    if (h.focus != nullptr) {
        return h.focus;
    }
    return h.control ? h.control->focus : nullptr;
}

void AccessibleCollector::finish() {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        AccessibleNode& node = nodes[i];
        const Handles& h = handles[i];
        const bool focused =
            (h.focus != nullptr && h.focus->is_focused()) ||
            (h.control && h.control->focus != nullptr && h.control->focus->is_focused());
        set(node, AccessibleState::Focusable,
            focus_of(i) != nullptr && !node.has(AccessibleState::Disabled));
        set(node, AccessibleState::Focused, focused);
    }
    assign_keys(nodes);
}

AccessibleTree collect_accessible_tree(UserInterface& ui, Renderer& renderer) {
    AccessibleCollector collector;
    collector.collect(ui, renderer);
    return AccessibleTree{std::move(collector.nodes)};
}

std::optional<std::size_t> AccessibleTree::find(std::string_view key) const {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].key == key) {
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

std::vector<std::size_t> AccessibleTree::children(std::int32_t parent) const {
    std::vector<std::size_t> out;
    std::size_t i = parent < 0 ? 0 : static_cast<std::size_t>(parent) + 1;
    const std::size_t end = parent < 0 ? nodes.size() : nodes[static_cast<std::size_t>(parent)].end;
    while (i < end) {
        out.push_back(i);
        i = std::max<std::size_t>(nodes[i].end, i + 1);
    }
    return out;
}

}  // namespace qm::ui
