#pragma once

// The standard text button, the square or round icon button, the tinted card and the settings
// section: description records in, finished elements out. Press motion, focus ring and hard
// shadow come from `pressable`; colours from the style functions.
//
//     auto spec = ds::ButtonSpec<Msg>::make("Save", "Save settings");
//     spec.message = Msg{Save{}};
//     spec.kind = ds::ControlKind::Outline;
//     ui::ElementOf<Msg> save = ds::button(std::move(spec));

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/fonts.hpp>

namespace qm::ds {

inline constexpr std::uint8_t kNoIcon = 255;

template <typename M>
struct ButtonSpec {
    std::string label;
    std::string a11y_label;
    // None: disabled.
    std::optional<M> message{};
    // Left and right padding; none = by size.
    std::optional<float> padding{};
    // Fixed height; none = by size.
    std::optional<float> height{};
    bool fill = false;
    // An ink button with a white hard shadow.
    bool inverted = false;
    // 0-2: text 14/14/16 px, icon 16/18/20 px, padding 12/16/24 px, height 32/40/48 px.
    std::uint8_t size = 1;
    ControlKind kind = ControlKind::Solid;
    Accent accent = Accent::Blue;
    // Leading glyph; kNoIcon = none.
    std::uint8_t icon = kNoIcon;

    // The defaults: no message, size 1, Solid, Blue, no icon.
    static ButtonSpec make(std::string label, std::string a11y_label) {
        return ButtonSpec{.label = std::move(label), .a11y_label = std::move(a11y_label)};
    }
};

template <typename M>
struct IconButtonSpec {
    std::string a11y_label;
    std::optional<M> message{};
    // Side of the square; none = the button height of the size (32, 40, 48).
    std::optional<float> side{};
    // Set: the button is round, centred in a max(side, diameter) square that also takes
    // clicks.
    std::optional<float> diameter{};
    std::uint8_t size = 1;
    ControlKind kind = ControlKind::Solid;
    Accent accent = Accent::Blue;
    Icon icon = Icon::Close;
};

// The erased forms (messages already wrapped); the templates below keep the message types.
struct ErasedButton {
    std::string label;
    std::string a11y_label;
    std::optional<ui::Message> message;
    std::optional<float> padding;
    std::optional<float> height;
    bool fill;
    bool inverted;
    std::uint8_t size;
    ControlKind kind;
    Accent accent;
    std::uint8_t icon;
};
ui::Element button_erased(ErasedButton spec);

struct ErasedIconButton {
    std::string a11y_label;
    std::optional<ui::Message> message;
    std::optional<float> side;
    std::optional<float> diameter;
    std::uint8_t size;
    ControlKind kind;
    Accent accent;
    Icon icon;
};
ui::Element icon_button_erased(ErasedIconButton spec);

template <typename M>
std::optional<ui::Message> erase_message(std::optional<M> message) {
    return message ? std::optional<ui::Message>(std::move(*message)) : std::nullopt;
}

template <typename M>
ui::ElementOf<M> button(ButtonSpec<M> spec) {
    return ui::ElementOf<M>::trusting(button_erased({
        .label = std::move(spec.label),
        .a11y_label = std::move(spec.a11y_label),
        .message = erase_message(std::move(spec.message)),
        .padding = spec.padding,
        .height = spec.height,
        .fill = spec.fill,
        .inverted = spec.inverted,
        .size = spec.size,
        .kind = spec.kind,
        .accent = spec.accent,
        .icon = spec.icon,
    }));
}

template <typename M>
ui::ElementOf<M> icon_button(IconButtonSpec<M> spec) {
    return ui::ElementOf<M>::trusting(icon_button_erased({
        .a11y_label = std::move(spec.a11y_label),
        .message = erase_message(std::move(spec.message)),
        .side = spec.side,
        .diameter = spec.diameter,
        .size = spec.size,
        .kind = spec.kind,
        .accent = spec.accent,
        .icon = spec.icon,
    }));
}

template <typename M>
struct AccentCardSpec {
    std::optional<float> min_height{};
    ui::Length width = ui::Length::shrink();
    ui::ElementOf<M> content;
    ControlKind kind = ControlKind::Soft;
    Accent accent = Accent::Blue;
};

ui::Element accent_card_erased(std::optional<float> min_height, ui::Length width,
                               ui::Element content, ControlKind kind, Accent accent);

// A tinted card with padding 16; a bright fill keeps dark text in both themes; every kind but
// Plain has an ink hard shadow (4, 4).
template <typename M>
ui::ElementOf<M> accent_card(AccentCardSpec<M> spec) {
    return ui::ElementOf<M>::trusting(accent_card_erased(
        spec.min_height, spec.width, ui::Element(std::move(spec.content)), spec.kind, spec.accent));
}

ui::Element section_card_erased(std::vector<ui::Element> rows, std::optional<std::string> note);

// The settings section: the rows with dividers between them, an optional note below, in the
// shadowed card.
template <typename M>
ui::ElementOf<M> section_card(std::vector<ui::ElementOf<M>> rows, std::optional<std::string> note) {
    std::vector<ui::Element> erased;
    erased.reserve(rows.size());
    for (auto& row : rows) {
        erased.emplace_back(std::move(row));
    }
    return ui::ElementOf<M>::trusting(section_card_erased(std::move(erased), std::move(note)));
}

}  // namespace qm::ds
