/*
 * Small helpers for the effect views that turn core values into something to show. They keep no
 * state and can be called in any order. Bad or missing input gets a plain answer instead of an
 * error: negative time reads as zero, and an unknown lane has no problem text.
 */
#include "effects/view_parts.hpp"

#include <limits>

#include <quillmarsh/design-system/styles.hpp>
#include <quillmarsh/ui/widgets/container.hpp>

namespace qm::screens::effects {

std::string clock_text(std::int64_t ms) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::int64_t clamped = ms < 0 ? 0 : ms;
    // Rounds up to whole seconds, so 59001 ms gives 60 and reads 1:00, and 1 ms reads 0:01. Near
    // the top of the range adding 999 would overflow, so the maximum is divided as it is.
    const std::int64_t seconds = (clamped > kMax - 999 ? kMax : clamped + 999) / 1000;
    const std::int64_t s = seconds % 60;
    return std::to_string(seconds / 60) + (s < 10 ? ":0" : ":") + std::to_string(s);
}

std::optional<std::string> lane_problem_text(const core::CoreState& core, std::string_view id) {
    const auto lane = core.lanes.find(id);
    if (lane == core.lanes.end()) {
        return std::nullopt;
    }
    const core::LaneProblem problem = core::problem_of(lane->second);
    if (const auto* unknown = std::get_if<core::lane_problem::UnknownType>(&problem)) {
        return "Unknown effect type \"" + unknown->type + "\": it plays the dry mic";
    }
    if (const auto* failure = std::get_if<core::lane_problem::Failure>(&problem)) {
        return failure->text;
    }
    return std::nullopt;
}

ui::ElementOf<ui::NoMessage> ink_pill(ui::ElementOf<ui::NoMessage> label) {
    return ui::Container<ui::NoMessage>(std::move(label))
        .padding({.top = 2, .right = 7, .bottom = 2, .left = 7})
        .style([](const ui::Style& s) {
            const ds::Palette& p = ds::Palette::for_theme(s.theme.dark);
            return ds::ContainerStyle{.background = ds::kInk,
                                      .text_color = ds::rgb(0xFFFFFF),
                                      .border = {ds::outline_for(p, ds::kInk), 2},
                                      .radius = ui::Radius::all(6)};
        });
}

std::uint8_t mascot_kind_of(std::string_view type_id) {
    const domain::EffectId kind = domain::EffectId::from_id(type_id);
    // Custom effects share the number 15; the others use their kind's own number, which has to fit
    // in a byte.
    return kind.is_custom() ? std::uint8_t{15} : static_cast<std::uint8_t>(kind.kind());
}

}  // namespace qm::screens::effects
