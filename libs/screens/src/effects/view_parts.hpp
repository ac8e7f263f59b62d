#pragma once

// Small pieces shared by the effects screens: empty spaces, the tooltip around a control, the
// m:ss clock text and the mascot of an effect type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/components/tooltip.hpp>
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/desktop-core/effect_view_models.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

namespace qm::screens::effects {

inline ui::ElementOf<ui::NoMessage> space(ui::Length width, ui::Length height) {
    return ui::Space(width, height);
}
inline ui::ElementOf<ui::NoMessage> fill_width_space() {
    return space(ui::Length::fill(), ui::Length::shrink());
}

// The control with the screens' ink tip shown above it after the pointer rests on it.
template <typename M>
ui::ElementOf<M> with_tip(ui::ElementOf<M> content, std::string text) {
    return components::with_tooltip<M>(std::move(content), std::move(text));
}

// Milliseconds as m:ss rounded up to whole seconds: a negative value counts as 0, minutes are
// unpadded, seconds have two digits ("1:02" for 61,001 ms).
std::string clock_text(std::int64_t ms);

// Why the effect's lane cannot play it, as the card's badge and the editor's settings show it:
// the failure text, or the unknown type in straight quotes; none without a lane or a problem.
std::optional<std::string> lane_problem_text(const core::CoreState& core, std::string_view id);

// The mascot of an effect type id: its kind's place among the fifteen kinds (exact bytes), else
// the mystery mascot.
std::uint8_t mascot_kind_of(std::string_view type_id);

// A small label on an ink pill (white text, corners of 6, padded 2 by 7): the stage's ON AIR and
// the drawer's kind.
ui::ElementOf<ui::NoMessage> ink_pill(ui::ElementOf<ui::NoMessage> label);

// The fixed colours of the effects screens, the same in both themes.
inline constexpr ds::Rgba8 kPink = ds::rgb(0xFF4FA0);
inline constexpr ds::Rgba8 kTan = ds::rgb(0xEDE4D0);
inline constexpr ds::Rgba8 kSunYellow = ds::rgb(0xFFD23F);

}  // namespace qm::screens::effects
