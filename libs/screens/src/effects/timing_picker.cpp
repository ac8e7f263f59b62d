// The duration and cooldown pickers: the presets as m:ss, the draft's own value among them in
// its place, and "Custom…", which asks the editor for the custom row.
#include <cmath>
#include <optional>

#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/desktop-core/timing_price_texts.hpp>
#include <quillmarsh/screens/effects/effect_editor.hpp>
#include <quillmarsh/screens/effects/pick_list.hpp>

#include "effects/view_parts.hpp"

namespace qm::screens {

namespace {

using Msg = EffectsMessage;

// A preset's milliseconds, or (none) the custom entry.
using TimingChoice = std::optional<std::int32_t>;

}  // namespace

ui::ElementOf<EffectsMessage> effect_timing_picker(const core::EffectDraft& draft,
                                                   core::TimingKind kind, std::string label) {
    const std::int32_t current = draft.timing_ms(kind);
    PickListSpec<TimingChoice, Msg> list{
        .options = {}, .current = TimingChoice(current), .a11y_label = label};
    for (const std::int32_t ms : core::timing_choices(kind, current)) {
        list.options.push_back({.value = ms, .label = effects::clock_text(ms)});
    }
    list.options.push_back({.value = std::nullopt, .label = "Custom\u2026"});
    list.on_pick = [kind](const TimingChoice& choice) -> Msg {
        if (choice) {
            return core::msg::EditEffect{
                .edit = core::effect_edit::Preset{.ms = *choice, .kind = kind}};
        }
        return core::msg::EditEffect{.edit = core::effect_edit::ChooseCustom{.kind = kind}};
    };
    return ui::Column<Msg>{}
        .spacing(6)
        .width(ui::Length::fill())
        .push(ds::label_text({.text = std::move(label),
                              .color_style = 0,
                              .color_value = 0,
                              .weight = 6,
                              .style = ds::TextStyle::ControlTitle}))
        .push(pick_list<TimingChoice, Msg>(std::move(list)));
}

}  // namespace qm::screens
