// The effect editor: the Baby voice's tips card (entering and leaving with the notices), then
// name, price, timing with the custom rows, settings and position.
#include <algorithm>
#include <cmath>
#include <memory>

#include <quillmarsh/components/knob_slider.hpp>
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/callout.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/design-system/toggle_switch.hpp>
#include <quillmarsh/design-system/widgets/motion_wrap.hpp>
#include <quillmarsh/desktop-core/library.hpp>
#include <quillmarsh/motion/notices.hpp>
#include <quillmarsh/screens/effects/effect_editor.hpp>
#include <quillmarsh/screens/effects/pick_list.hpp>
#include <quillmarsh/screens/main_window/shared_views.hpp>

#include "effects/view_parts.hpp"

namespace qm::screens {

namespace {

using Msg = EffectsMessage;

// Wraps one edit as an EditEffect message. Controls built here report through it, so a change goes
// to the core and the view leaves the draft alone.
Msg edit(core::EffectEdit e) {
    return core::msg::EditEffect{.edit = std::move(e)};
}

ui::ElementOf<ui::NoMessage> heading(std::string text) {
    return ds::label_text({.text = std::move(text),
                           .color_style = 0,
                           .color_value = 0,
                           .weight = 6,
                           .style = ds::TextStyle::ControlTitle});
}

ui::ElementOf<Msg> voice_tips(const motion::NoticeView& view, const api::VoiceEffectDto& record) {
    ui::ElementOf<Msg> callout =
        ds::callout_view<Msg>({.text = "Works best with short sentences, sing-song and slow",
                               .title = "Talk like a toddler",
                               .mascot = effects::mascot_kind_of(record.type),
                               .badge_icon = ds::Icon::Info,
                               .accent = ds::Accent::Lavender},
                              std::nullopt);
    // The 14 of bottom padding sits inside the element that collapses, so the gap to the section
    // below closes together with the card. The outer column in effect_editor sets no spacing of
    // its own.
    ui::ElementOf<Msg> card = ui::Container<Msg>(ui::Container<Msg>(std::move(callout))
                                                     .width(ui::Length::fill())
                                                     .id(ds::a11y_id("Baby voice tips")))
                                  .padding({.bottom = 14});
    // A leaving card collapses and takes no input.
    return ds::transformed_element<Msg>(
        {.mode = ds::MotionMode::Collapse, .fraction = view.reveal, .scale = view.scale},
        std::move(card), view.leaving);
}

// Typing sends the text as a Name edit, and the field shows draft.name. CommitName carries no
// text, so a commit relies on the Name edits having reached the draft first.
ui::ElementOf<Msg> name_section(const core::EffectDraft& draft) {
    return ui::Column<Msg>{}
        .spacing(6)
        .push(heading("Name"))
        .push(text_field<Msg>({.placeholder = "Name",
                               .value = draft.name,
                               .label = "Title",
                               .on_submit = edit(core::effect_edit::CommitName{}),
                               .on_input = [](std::string text) {
                                   return edit(core::effect_edit::Name{.text = std::move(text)});
                               }}));
}

ds::Rgba8 custom_value_color(ds::UiTheme theme) {
    return theme.dark ? ds::rgb(0xFFF6E5) : ds::rgb(0x2D5BFF);
}

// One row serves both timings: kind picks the label, the draft value and the unit flag, and
// travels in the messages so the core knows which timing to change.
ui::ElementOf<Msg> custom_timing_row(const core::EffectDraft& draft, core::TimingKind kind) {
    const std::string label =
        kind == core::TimingKind::Duration ? "Custom duration" : "Custom cooldown";
    const double amount =
        kind == core::TimingKind::Duration ? draft.duration_value : draft.cooldown_value;
    const bool minutes =
        kind == core::TimingKind::Duration ? draft.duration_in_minutes : draft.cooldown_in_minutes;
    // The switch is on for minutes, matching the trailing label. Flipping it sends just the new
    // unit and the kind; the number is not converted here. The callback holds its own copy of kind
    // because it outlives this call.
    ui::ElementOf<Msg> unit = ds::toggle_switch<Msg>(
        {.a11y_label = label + " unit",
         .leading = "Seconds",
         .trailing = "Minutes",
         .on_toggle = std::make_shared<const std::function<Msg(bool)>>([kind](bool on) {
             return edit(core::effect_edit::Unit{.kind = kind, .minutes = on});
         }),
         .value = minutes,
         .size = 0,
         .accent = ds::Accent::Neutral});
    // The value is in the selected unit, so the same scale from 0 to max_custom_timing means
    // seconds or minutes depending on the switch. Changes go out as CustomValue edits;
    // CommitTiming is a separate message that names the kind but no value.
    ui::ElementOf<Msg> slider = components::knob_slider<Msg>(
        label,
        {.value = static_cast<float>(amount),
         .step = 1.0f,
         .min = 0.0f,
         .max = static_cast<float>(core::max_custom_timing)},
        std::make_shared<const std::function<Msg(float)>>([kind](float v) {
            return edit(core::effect_edit::CustomValue{.value = v, .kind = kind});
        }),
        edit(core::effect_edit::CommitTiming{.kind = kind}));
    return ui::Column<Msg>{}
        .spacing(6)
        .width(ui::Length::fill())
        .push(ui::Row<Msg>{}
                  .align(ui::Alignment::Center)
                  .width(ui::Length::fill())
                  .push(ds::label_text({.text = label,
                                        .color_style = 0,
                                        .color_value = 0,
                                        .weight = 3,
                                        .size_class = 9}))
                  .push(effects::fill_width_space())
                  .push(std::move(unit)))
        .push(std::move(slider))
        .push(ui::Row<ui::NoMessage>{}
                  .spacing(8)
                  .align(ui::Alignment::Center)
                  .width(ui::Length::fill())
                  .push(effects::fill_width_space())
                  // Asking for Medium gives the Semibold value text.
                  .push(ds::small_text(custom_timing_text(amount, minutes), ui::FontWeight::Medium,
                                       custom_value_color)));
}

// Both pickers are present in either case. A custom row is added beneath them for each timing
// whose custom flag is set, duration first.
ui::ElementOf<Msg> timing_section(const core::EffectDraft& draft) {
    ui::Column<Msg> column = ui::Column<Msg>{}.spacing(10).push(
        ui::Row<Msg>{}
            .spacing(12)
            .push(effect_timing_picker(draft, core::TimingKind::Duration, "Duration"))
            .push(effect_timing_picker(draft, core::TimingKind::Cooldown, "Cooldown")));
    if (draft.custom_duration) {
        column.push(custom_timing_row(draft, core::TimingKind::Duration));
    }
    if (draft.custom_cooldown) {
        column.push(custom_timing_row(draft, core::TimingKind::Cooldown));
    }
    return column;
}

ui::ElementOf<Msg> position_section(const core::CoreState& core,
                                    const api::VoiceEffectDto& record) {
    PickListSpec<core::PositionChoice, Msg> list{
        .options = {},
        .on_pick =
            [](const core::PositionChoice& choice) {
                return edit(core::effect_edit::Position{.position = choice.number});
            },
        .a11y_label = "Position"};
    // Without a loaded library the section is still drawn, with no options and no current choice.
    if (core.library) {
        std::vector<core::PositionChoice> choices = core::effect_choice_labels(*core.library);
        // choices and order are matched by index: the record is found among the sorted effects,
        // and the choice at the same place becomes the current one. This holds as long as both
        // functions list the effects in the same order.
        const std::vector<const api::VoiceEffectDto*> order = core::sorted_effects(*core.library);
        const auto at = std::ranges::find_if(
            order, [&](const api::VoiceEffectDto* e) { return e->id == record.id; });
        const auto index = static_cast<std::size_t>(at - order.begin());
        // Both tests are needed. A record that is not found gives an index equal to order.size(),
        // which could still fall inside a longer choices list, and the second test covers a
        // shorter one.
        if (at != order.end() && index < choices.size()) {
            // Copied before the loop below, which moves the choices away.
            list.current = choices[index];
        }
        for (core::PositionChoice& choice : choices) {
            // The label is copied first because moving choice into value takes its label along.
            std::string label = choice.label;
            list.options.push_back({.value = std::move(choice), .label = std::move(label)});
        }
    }
    return ui::Column<Msg>{}
        .spacing(6)
        .push(heading("Position"))
        .push(pick_list<core::PositionChoice, Msg>(std::move(list)));
}

}  // namespace

// Turns an amount in the selected unit into clock text. 2.5 with minutes set becomes 150 seconds
// and reads 02:30; 45 without it reads 00:45.
std::string custom_timing_text(double amount, bool minutes) {
    const double scaled = minutes ? amount * 60.0 : amount;
    // NaN is caught first because clamp would let it through and converting it to int is
    // undefined. Infinite amounts end at a bound, and 90 minutes, which is 5400 seconds, is cut to
    // 3600.
    const double rounded = std::isnan(scaled) ? 0.0 : std::clamp(std::round(scaled), 0.0, 3600.0);
    const auto s = static_cast<int>(rounded);
    const auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    // Minutes wrap at 60 so they fit beside an hour field. After the clamp the hour form occurs
    // just at 3600, giving 01:00:00, while 3599 gives 59:59.
    const std::string mm_ss = two((s / 60) % 60) + ":" + two(s % 60);
    return s > 3599 ? two(s / 3600) + ":" + mm_ss : mm_ss;
}

ui::ElementOf<EffectsMessage> effect_editor(const core::CoreState& core, const ShellView& shell,
                                            const core::EffectDraft& draft,
                                            const api::VoiceEffectDto& record, bool tall) {
    ui::Column<Msg> column;
    // The views come from the motion state as well as the core, which lets a tips card that is
    // leaving still be drawn. Other notice kinds are skipped here.
    for (const motion::NoticeView& view : motion::animate_notice_entries(shell.motion, core)) {
        if (std::holds_alternative<motion::notice_key::BabyTips>(view.key)) {
            column.push(voice_tips(view, record));
        }
    }
    // Name and timing show the draft, price and position work from the record, and the settings
    // panel receives both.
    return std::move(column).push(ui::Column<Msg>{}
                                      .spacing(14)
                                      .push(name_section(draft))
                                      .push(effect_price_picker(core, record))
                                      .push(timing_section(draft))
                                      .push(effect_settings_panel(core, shell, draft, record, tall))
                                      .push(position_section(core, record)));
}

}  // namespace qm::screens
