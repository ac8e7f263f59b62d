#pragma once

// The pick list: every drop-down choice of the screens, generic over what an option stands for.
// From the options, the current value and a function that makes an option's message it builds
// the toolkit's dropdown: the closed and open anchors (the selected option, or the placeholder),
// the menu of option rows (icon, label, detail, mascot) in a scrolling panel, and one message per
// option.
//
//     auto picker = pick_list<std::int32_t, Msg>({
//         .options = {{.value = 1, .label = "1 — Boss"}, {.value = 2, .label = "2 — Robot"}},
//         .current = 2,
//         .on_pick = [](std::int32_t n) { return Msg{SetPosition{n}}; },
//         .a11y_label = "Position"});

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/components/dropdown.hpp>
#include <quillmarsh/design-system/fonts.hpp>

namespace qm::screens {

template <typename T>
struct PickOption {
    T value;
    std::string label;
    // A second line under the label.
    std::optional<std::string> detail{};
    std::optional<ds::Icon> icon{};
    // A mascot kind shown before the texts.
    std::optional<std::uint8_t> mascot{};
};

template <typename T, typename M>
struct PickListSpec {
    std::vector<PickOption<T>> options;
    std::optional<T> current{};
    // None: no option publishes anything.
    std::function<M(const T&)> on_pick{};
    std::string a11y_label;
    std::optional<std::string> placeholder{};
    std::optional<ds::Icon> fallback_icon{};
    ds::Accent accent = ds::Accent::Neutral;
    ds::ControlKind kind = ds::ControlKind::Outline;
    bool enabled = true;
    // The anchor is 44 px high.
    bool fixed_height = false;
    std::optional<float> menu_min_width{};
    float menu_max_height = 300.0f;
};

// The parts of a pick list that do not depend on the value type.
struct PickRow {
    std::string label;
    std::optional<std::string> detail;
    std::optional<ds::Icon> icon;
    std::optional<std::uint8_t> mascot;
    bool selected = false;
    // None: the row does nothing.
    std::optional<ui::Message> message{};
};
struct PickListParts {
    std::optional<std::size_t> selected{};
    std::vector<PickRow> rows{};
    std::string a11y_label;
    std::optional<std::string> placeholder;
    std::optional<ds::Icon> fallback_icon;
    ds::Accent accent;
    ds::ControlKind kind;
    bool enabled;
    bool fixed_height;
    std::optional<float> menu_min_width;
    float menu_max_height;
};
struct PickListElements {
    ui::Element closed_anchor;
    ui::Element open_anchor;
    ui::Element menu_content;
};
PickListElements pick_list_elements(const PickListParts& parts);

template <typename T, typename M>
ui::ElementOf<M> pick_list(PickListSpec<T, M> spec) {
    PickListParts parts{.a11y_label = std::move(spec.a11y_label),
                        .placeholder = std::move(spec.placeholder),
                        .fallback_icon = spec.fallback_icon,
                        .accent = spec.accent,
                        .kind = spec.kind,
                        .enabled = spec.enabled,
                        .fixed_height = spec.fixed_height,
                        .menu_min_width = spec.menu_min_width,
                        .menu_max_height = spec.menu_max_height};
    std::vector<M> messages;
    parts.rows.reserve(spec.options.size());
    for (std::size_t i = 0; i < spec.options.size(); ++i) {
        PickOption<T>& option = spec.options[i];
        // Every row compares its own value; the widget's selection is the first match.
        const bool selected = spec.current && option.value == *spec.current;
        if (selected && !parts.selected) {
            parts.selected = i;
        }
        std::optional<ui::Message> message;
        if (spec.on_pick) {
            messages.push_back(spec.on_pick(option.value));
            message = ui::Message(messages.back());
        }
        parts.rows.push_back({.label = std::move(option.label),
                              .detail = std::move(option.detail),
                              .icon = option.icon,
                              .mascot = option.mascot,
                              .selected = selected,
                              .message = std::move(message)});
    }
    PickListElements elements = pick_list_elements(parts);
    return components::Dropdown<M>({
        .selected = parts.selected,
        .option_messages = std::move(messages),
        .id = "a11y:" + parts.a11y_label,
        .menu_min_width = parts.menu_min_width,
        .closed_anchor = ui::ElementOf<M>::trusting(std::move(elements.closed_anchor)),
        .open_anchor = ui::ElementOf<M>::trusting(std::move(elements.open_anchor)),
        .menu_content = ui::ElementOf<M>::trusting(std::move(elements.menu_content)),
        .menu_max_height = parts.menu_max_height,
        .enabled = parts.enabled,
    });
}

}  // namespace qm::screens
