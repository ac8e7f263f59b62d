#pragma once

// Two small text shapes that take no input: the status pill (a label with an optional leading
// icon, in the rest colours of an accent and control kind, with half-circle ends) and the
// outlined chip that names a control inside running text. Label and icon take the pill's text
// colour; every colour follows the theme at draw time.
//
//     components::text_button("Setup done", /*large=*/true, ds::ControlKind::Outline,
//                             ds::Accent::Lime, ds::Icon::Check)
//     components::link_button("free slot", ds::Accent::Lime, ds::Icon::Plus)

#include <optional>
#include <string>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/ui/core/widget.hpp>

namespace qm::components {

// Large: 32 px high, text 14 px, icon 16 px, 12 px at the sides; otherwise 24 px high, text
// 12 px, icon 14 px, 8 px at the sides. The border is 2.5 px (none for Plain).
ui::ElementOf<ui::NoMessage> text_button(std::string label, bool large, ds::ControlKind kind,
                                         ds::Accent accent, std::optional<ds::Icon> icon);

// 22 px high, 14-px text and icon, 6 px at the sides, a 2.5-px border in the accent's Outline
// colours and corner radius 11.
ui::ElementOf<ui::NoMessage> link_button(std::string label, ds::Accent accent,
                                         std::optional<ds::Icon> icon);

}  // namespace qm::components
