// The bottom row of an effect card: the extension switch, then the action element chosen from the
// core's voting status (cooldown pill, Stop, blocked pill or Play).
#include <algorithm>
#include <memory>

#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/design-system/toggle_switch.hpp>
#include <quillmarsh/desktop-core/effect_editing.hpp>
#include <quillmarsh/desktop-core/status_view_models.hpp>
#include <quillmarsh/screens/effects/effect_card.hpp>

#include "effects/view_parts.hpp"

namespace qm::screens {

namespace {

using EffectsMsg = EffectsMessage;

// The 9 is spelled out here, while card_extension_switch compares against
// core::extension_slot_count, so a change of the slot count has to reach this text too.
constexpr std::string_view kExtensionFullText = "The extension is full (9/9): switch one off first";

// The tan fill is the same in both themes; the text colour is chosen by theme and the outline
// comes from the theme's palette.
ds::ContainerStyle pill_style(ds::UiTheme theme) {
    const ds::Palette& p = ds::Palette::for_theme(theme.dark);
    return {.background = effects::kTan,
            .text_color = theme.dark ? ds::kInk : ds::rgb(0x4A4256),
            .border = {ds::outline_for(p, effects::kTan), 3},
            .radius = ui::Radius::all(12)};
}

// The height of 44 matches the Stop and Play buttons of action_element, so the row does not jump
// when an effect goes from Play to a cooldown and back.
ui::ElementOf<ui::NoMessage> pill(ui::ElementOf<ui::NoMessage> content) {
    return ui::Container<ui::NoMessage>(std::move(content))
        .width(ui::Length::fill())
        .height(ui::Length::fixed(44))
        .align_x(ui::Alignment::Center)
        .align_y(ui::Alignment::Center)
        .padding({.top = 0, .right = 9, .bottom = 0, .left = 9})
        .style([](const ui::Style& s) { return pill_style(ds::UiTheme{.dark = s.theme.dark}); });
}

ui::ElementOf<EffectsMsg> right_padded(ui::ElementOf<EffectsMsg> content) {
    return ui::Container<EffectsMsg>(std::move(content)).padding({.right = 3});
}

// A face without a switch still yields an element, a space that shrinks to nothing, so
// effect_card_actions can push the result without a check.
ui::ElementOf<EffectsMsg> extension_switch(const EffectCardFace& face) {
    if (!face.extension_switch) {
        return effects::space(ui::Length::shrink(), ui::Length::shrink());
    }
    const card_face::ExtensionSwitch& shown = *face.extension_switch;
    // The handler stays empty while the switch is not enabled, so a toggle then has no message to
    // make. It captures its own copy of the id because it runs on a later press, when the face may
    // be gone.
    ds::ToggleHandler<EffectsMsg> on_toggle;
    if (shown.enabled) {
        on_toggle =
            std::make_shared<const std::function<EffectsMsg(bool)>>([id = face.id](bool wanted) {
                return card_message(
                    core::card_action::SetInExtension{.effect_id = id, .wanted = wanted});
            });
    }
    ui::ElementOf<EffectsMsg> toggle =
        ds::toggle_switch<EffectsMsg>({.a11y_label = "In extension " + face.name,
                                       .on_toggle = std::move(on_toggle),
                                       .value = shown.on,
                                       .size = 0,
                                       .accent = ds::Accent::Lime});
    // Only a full extension gets a tip. A switch that is disabled because nobody is signed in is
    // shown without one.
    if (shown.full) {
        return effects::with_tip<EffectsMsg>(std::move(toggle), std::string(kExtensionFullText));
    }
    return toggle;
}

// Shortens a reason by comparing it with the core's own text constants. A reason that equals
// neither of them, for example one built with a name in it, becomes "Busy"; the full wording still
// reaches the user through the tip in action_element.
std::string blocked_short_text(std::string_view reason) {
    if (reason == core::channel_loading_text) {
        return "Loading";
    }
    if (reason == core::voting_on_text) {
        return "Chat picks";
    }
    return "Busy";
}

// Tests the alternatives one after the other and treats whatever is left as Play. A new
// alternative of card_face::Action therefore needs its own branch above the end, or its card would
// offer Play.
ui::ElementOf<EffectsMsg> action_element(const EffectCardFace& face) {
    const std::string& name = face.name;
    if (const auto* cooldown = std::get_if<card_face::Cooldown>(&face.action)) {
        ui::ElementOf<ui::NoMessage> content =
            ui::Row<ui::NoMessage>{}
                .spacing(4)
                .align(ui::Alignment::Center)
                .push(ds::icon_text({.size_px = 14, .icon = ds::Icon::Hourglass}))
                .push(ds::label_text({.text = cooldown->left,
                                      .color_style = 3,
                                      .weight = 5,
                                      .style = ds::TextStyle::Meta}));
        // The id includes the clock text, so it changes each time the shown time does; code that
        // looks the pill up cannot rely on a constant id.
        return right_padded(
            ui::Container<EffectsMsg>(pill(std::move(content)))
                .id(ds::a11y_id(name + " cooling down, " + cooldown->left + " left")));
    }
    if (const auto* stop = std::get_if<card_face::Stop>(&face.action)) {
        auto spec = ds::ButtonSpec<EffectsMsg>::make("Stop", "Stop " + name);
        // Stop is an Activate without an effect id, where Play sends one with the card's id. With
        // a reason present the button gets no message, and the reason becomes its tip below.
        if (!stop->disabled_because) {
            spec.message = card_message(core::card_action::Activate{});
        }
        spec.padding = 8.0f;
        spec.height = 44.0f;
        spec.fill = true;
        spec.inverted = true;
        spec.size = 0;
        spec.accent = ds::Accent::Neutral;
        spec.icon = static_cast<std::uint8_t>(ds::Icon::Square);
        ui::ElementOf<EffectsMsg> button = right_padded(ds::button(std::move(spec)));
        if (stop->disabled_because) {
            return effects::with_tip<EffectsMsg>(std::move(button), *stop->disabled_because);
        }
        return button;
    }
    if (const auto* blocked = std::get_if<card_face::Blocked>(&face.action)) {
        const std::string short_text = blocked_short_text(blocked->because);
        ui::ElementOf<EffectsMsg> pill_element =
            ui::Container<ui::NoMessage>(pill(ds::label_text({.text = short_text,
                                                              .color_style = 3,
                                                              .weight = 5,
                                                              .style = ds::TextStyle::Slot})))
                .id(ds::a11y_id(name + " can't play: " + short_text));
        // The pill shows and announces the short form, while the tip carries the unshortened
        // reason.
        return effects::with_tip<EffectsMsg>(ui::Container<EffectsMsg>(std::move(pill_element)),
                                             blocked->because);
    }
    auto spec = ds::ButtonSpec<EffectsMsg>::make("Play", "Activate " + name);
    spec.message = card_message(core::card_action::Activate{.effect_id = face.id});
    spec.padding = 8.0f;
    spec.height = 44.0f;
    spec.fill = true;
    spec.size = 0;
    spec.icon = static_cast<std::uint8_t>(ds::Icon::Play);
    return right_padded(ds::button(std::move(spec)));
}

}  // namespace

// Gives none while the library is not loaded or does not hold the id, and the card then shows no
// switch.
std::optional<card_face::ExtensionSwitch> card_extension_switch(const core::CoreState& core,
                                                                std::string_view effect_id) {
    if (!core.library) {
        return std::nullopt;
    }
    const auto record = std::ranges::find(*core.library, effect_id, &api::VoiceEffectDto::id);
    if (record == core.library->end()) {
        return std::nullopt;
    }
    const bool on = core::in_extension(*record);
    // Only an effect that is off can find the extension full. With every slot taken, an effect
    // that is on still gets full = false, so a signed-in user can switch it off and free a slot.
    // Testing `on` first also spares the count over the library for those effects.
    const bool full =
        !on && static_cast<std::size_t>(std::ranges::count_if(*core.library, [](const auto& e) {
                   return core::in_extension(e);
               })) >= core::extension_slot_count;
    return card_face::ExtensionSwitch{.on = on, .full = full, .enabled = core.signed_in() && !full};
}

// Turns the core's status into what the card shows. A cooldown is decided first, so it hides both
// Stop and a blocking reason.
card_face::Action card_action(const core::CoreState& core, std::string_view effect_id) {
    const core::VotingStatus status = core::voting_status(core, effect_id);
    if (const auto* cooldown = std::get_if<core::voting::CooldownLeft>(&status)) {
        return card_face::Cooldown{.left = effects::clock_text(cooldown->ms)};
    }
    // std::get throws when the variant holds something else, so this line relies on CooldownLeft
    // and Text being the only alternatives of the status.
    const auto& text = std::get<core::voting::Text>(status);
    const std::optional<std::string> because =
        text.text ? std::optional<std::string>(*text.text) : std::nullopt;
    // The current effect is tested before the reason. With both present the card keeps its Stop
    // button, disabled, and does not turn into a blocked pill; a reason blocks only effects that
    // are not current.
    if (text.is_current) {
        return card_face::Stop{.disabled_because = because};
    }
    if (because) {
        return card_face::Blocked{.because = *because};
    }
    return card_face::Play{};
}

// The switch keeps its own width and the action takes the rest of the row, so the action spans the
// whole card when the switch is an empty space.
ui::ElementOf<EffectsMessage> effect_card_actions(const EffectCardFace& face) {
    return ui::Row<EffectsMsg>{}
        .spacing(3)
        .padding({.bottom = 3})
        .align(ui::Alignment::Center)
        .push(extension_switch(face))
        .push(ui::Container<EffectsMsg>(action_element(face)).width(ui::Length::fill()));
}

}  // namespace qm::screens
