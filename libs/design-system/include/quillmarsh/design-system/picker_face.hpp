#pragma once

// The face of a drop-down: a tinted box as wide as the place it is given, with the current
// choice's icon, its label (or a placeholder) filling the width, and a chevron at the end; an
// active face stands on an ink hard shadow (3, 3). A drop-down is given two faces made from one
// description, the closed one with the chevron down and the open one with the chevron up.
//
//     ds::PickerFace<Device> face{.selected = current, .placeholder = "Choose a microphone",
//                                 .accent = ds::Accent::Blue, .kind = ds::ControlKind::Outline,
//                                 .active = true, .framed = true};
//     auto closed = ds::picker_face(face, ds::Icon::ChevronDown);
//     auto open = ds::picker_face(face, ds::Icon::ChevronUp);
//
// An option type provides `picker_label(const T&)` (its text) and `picker_icon(const T&)` (its
// icon byte, 255 = none), found by argument-dependent lookup.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ds {

template <typename T>
struct PickerFace {
    const T* selected = nullptr;
    // Used when the choice has no icon of its own or nothing is chosen; 255 = none.
    std::uint8_t default_icon = 255;
    std::optional<std::string> placeholder{};
    Accent accent = Accent::Blue;
    ControlKind kind = ControlKind::Outline;
    // False: the disabled colours.
    bool active = true;
    // The placeholder in the display font instead of the dimmed body font.
    bool display_placeholder = false;
    // 44 px high.
    bool framed = false;
};

struct PickerChoice {
    std::string_view label;
    std::uint8_t icon = 255;
};

struct ErasedPickerFace {
    std::optional<PickerChoice> selected;
    std::uint8_t default_icon;
    const std::optional<std::string>* placeholder;
    Accent accent;
    ControlKind kind;
    bool active;
    bool display_placeholder;
    bool framed;
};
ui::ElementOf<ui::NoMessage> picker_face_erased(const ErasedPickerFace& face, Icon chevron);

template <typename T>
ui::ElementOf<ui::NoMessage> picker_face(const PickerFace<T>& face, Icon chevron) {
    std::optional<PickerChoice> selected;
    if (face.selected != nullptr) {
        selected = PickerChoice{picker_label(*face.selected), picker_icon(*face.selected)};
    }
    return picker_face_erased({.selected = selected,
                               .default_icon = face.default_icon,
                               .placeholder = &face.placeholder,
                               .accent = face.accent,
                               .kind = face.kind,
                               .active = face.active,
                               .display_placeholder = face.display_placeholder,
                               .framed = face.framed},
                              chevron);
}

}  // namespace qm::ds
