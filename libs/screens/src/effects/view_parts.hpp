#pragma once

// Small pieces shared by the effects screens: empty spaces, the tooltip around a control, the
// m:ss clock text and the mascot of an effect type.

#include <cstdint>
#include <string>
#include <string_view>

#include <quillmarsh/components/tooltip.hpp>
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/colors.hpp>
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

// The mascot of an effect type id: its kind's place among the fifteen kinds (exact bytes), else
// the mystery mascot.
std::uint8_t mascot_kind_of(std::string_view type_id);

// The fixed colours of the effects screens, the same in both themes.
inline constexpr ds::Rgba8 kPink = ds::rgb(0xFF4FA0);
inline constexpr ds::Rgba8 kTan = ds::rgb(0xEDE4D0);
inline constexpr ds::Rgba8 kSunYellow = ds::rgb(0xFFD23F);

}  // namespace qm::screens::effects
