/*
 * Builds the row with the viewer voting switch and the vote cooldown chips. The core state is
 * reduced once to a small view of the channel's configuration, which both cards read. Until that
 * is loaded the controls are built without a handler or message, so they show a state but publish
 * nothing. A press changes nothing here: it sends a card action to the core, and the cards show
 * the new value once the core state holds it.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/styles.hpp>
#include <quillmarsh/design-system/tag.hpp>
#include <quillmarsh/design-system/toggle_switch.hpp>
#include <quillmarsh/desktop-core/timing_price_texts.hpp>
#include <quillmarsh/screens/effects/caption_block.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

#include "main_window/pages.hpp"

namespace qm::screens::detail {

namespace {

// No pause, then 1, 5, 10, 15 and 30 minutes. A chip lights up on an exact match, so a stored
// cooldown outside this list leaves all chips unselected.
constexpr std::array<std::int32_t, 6> kCooldownChoicesMs = {0,       60'000,  300'000,
                                                            600'000, 900'000, 1'800'000};

// The channel's configuration as the cards see it: not loaded yet, loaded without one (the
// channel has none yet), or loaded.
struct ChannelView {
    // The defaults describe the state before loading, which is why channel_view can return an
    // empty value for it. When loading is over, a null `fields` means that the channel has no
    // configuration yet.
    bool config_loading = true;
    const api::ChannelConfigurationFieldsDto* fields = nullptr;
};

ChannelView channel_view(const core::CoreState& core) {
    if (!core.channel_configuration) {
        return {};
    }
    // Bound by reference because the returned pointer points into the core state; a local copy
    // would leave it dangling. The view must not outlive that state or a change to it.
    const auto& fields = core.channel_configuration->fields;
    return {.config_loading = false, .fields = fields ? &*fields : nullptr};
}

// A card's title: one line, never cut.
Quiet card_title(std::string text) {
    return ds::label_text({.text = std::move(text),
                           .color_style = 0,
                           .color_value = static_cast<std::uint8_t>(Role::Text),
                           .weight = kExtraBold,
                           .style = ds::TextStyle::ControlTitle,
                           .wrap = ui::Wrapping::None});
}

// A card's title over its caption. In the narrow layout the caption wraps at `width`; the title
// keeps its line even where it is wider ("Vote cooldown" needs more than 104 px in its font).
El title_block(El title, std::string caption, bool narrow, float width) {
    Quiet text = styled_text(std::move(caption), ds::TextStyle::Subtitle, kMedium, Role::Muted);
    if (narrow) {
        text = Quiet(ui::Container<ui::NoMessage>(std::move(text)).width(ui::Length::fixed(width)));
    }
    return fixed_width_box<Msg>(std::move(title), std::move(text), false, width);
}

// The flag is ignored: the tag has one look, and the parameter is there to fit the tag's paint
// callback.
ds::TagPaint next_buy_paint(bool) {
    return {.fill = ds::rgb(0xFFD23F), .text = ds::kInk};
}

// Wraps twice: the action goes into the core's card message, and that into the view's message
// type.
Msg card_message(core::EffectCardAction action) {
    core::msg::EffectCardAction message;
    message.action = std::move(action);
    return to_core(std::move(message));
}

Msg voting_message(bool on) {
    return card_message(core::card_action::SetVoting{.enabled = on});
}

El voting_card(const core::CoreState& core, const ChannelView& channel, bool narrow) {
    // The switch waits for both the channel and its configuration, while the cooldown chips wait
    // for the configuration alone. A handler left null is what disables the switch.
    const bool enabled = !core.channel_loading && !channel.config_loading;
    ds::ToggleHandler<Msg> on_toggle;
    if (enabled) {
        on_toggle = std::make_shared<const std::function<Msg(bool)>>(voting_message);
    }
    // A loaded channel without a configuration shows the switch as off, yet it still has its
    // handler, so voting can be turned on from there.
    auto row =
        ui::Row<Msg>{}
            .spacing(narrow ? 10 : 14)
            .align(ui::Alignment::Center)
            .height(ui::Length::fill())
            .push(title_block(card_title("Viewer voting"), "Viewers can buy effects", narrow, 116))
            .push(ds::toggle_switch<Msg>(
                {.a11y_label = "Viewer voting",
                 .on_toggle = std::move(on_toggle),
                 .value = channel.fields != nullptr && channel.fields->voting_is_enabled,
                 .size = 2,
                 .accent = ds::Accent::Lime}));
    return ds::fixed_row_card<Msg>(El(std::move(row)), "Viewer voting card", ui::Length::shrink());
}

El cooldown_chip(std::int32_t value_ms, const ChannelView& channel, bool narrow) {
    const bool selected = channel.fields != nullptr && channel.fields->cooldown_ms == value_ms;
    const std::string label =
        core::minutes_text(value_ms, narrow ? core::TextForm::Short : core::TextForm::Long);
    El text = selected ? El(sized_text(label, Step::Display14, kExtraBold, Role::Inherited))
                       : El(sized_text(label, Step::Body14, kBold, Role::Inherited));
    // Stays empty while the configuration loads, and the chip then has no press action. A selected
    // chip keeps its message, so pressing it sends the same cooldown again.
    std::optional<Msg> message;
    if (!channel.config_loading) {
        message = card_message(core::card_action::SetCooldown{.cooldown_ms = value_ms});
    }
    const float side = narrow ? 7 : 14;
    auto button = ui::Button<Msg>(std::move(text))
                      .padding({.top = 8, .right = side, .bottom = 8, .left = side})
                      .focus_ring(false)
                      .style([selected](const ui::Style& s, ui::ButtonStatus status) {
                          return ds::chip_button_style(theme_of(s), selected, status);
                      });
    // The button needs its copy before the message is moved into pressable below; after that move
    // it must not be read.
    if (message) {
        button = rebuilt(std::move(button).on_press(*message));
    }
    const auto mode =
        static_cast<std::uint8_t>(selected ? ds::ControlKind::Solid : ds::ControlKind::Outline);
    return ds::pressable<Msg>(El(std::move(button)), mode, label, std::move(message), nullptr, 12);
}

El cooldown_card(const core::CoreState& core, const ChannelView& channel, bool narrow) {
    auto heading =
        ui::Row<Msg>{}.spacing(8).align(ui::Alignment::Center).push(card_title("Vote cooldown"));
    const auto& pause = core.countdowns.current;
    // The tag needs a running pause and room, so the narrow layout leaves it out. The end time
    // only tells that a pause is running; the text is worked out from duration and progress.
    if (!narrow && pause.ends_at_ms) {
        heading = rebuilt(std::move(heading).push(
            ds::tag(ds::Tag{.label = next_buy_text(pause.duration_ms, pause.progress),
                            .a11y_label = "Next buy in",
                            .degrees = -3,
                            .paint = next_buy_paint,
                            .text = ds::TextStyle::Meta,
                            .padding = {7, 1},
                            .radius = 999,
                            .outline = 2.5f,
                            .shadow = ds::HardShadow{2, 2}})));
    }
    // The chips wrap in the wide layout; the narrow one keeps them in one row. This toolkit's
    // rows do not wrap, so both are one row and the wide one is wide enough for all six.
    auto chips = ui::Row<Msg>{}.spacing(narrow ? 6 : 12).align(ui::Alignment::Center);
    for (const std::int32_t value : kCooldownChoicesMs) {
        chips = rebuilt(std::move(chips).push(cooldown_chip(value, channel, narrow)));
    }
    // The filling space between title and chips pushes the chips to the card's far edge.
    auto row =
        ui::Row<Msg>{}
            .spacing(narrow ? 6 : 16)
            .align(ui::Alignment::Center)
            .height(ui::Length::fill())
            .push(title_block(El(std::move(heading)), "Pause between viewer buys", narrow, 104))
            .push(ui::Space::with_width(ui::Length::fill()))
            .push(ui::Container<Msg>(std::move(chips)).id(ds::a11y_id("Vote cooldown")));
    return ds::fixed_row_card<Msg>(El(std::move(row)), "Vote cooldown card", ui::Length::fill());
}

}  // namespace

std::string next_buy_text(std::int64_t duration_ms, float progress) {
    // clamp hands NaN back unchanged, so it is caught first and counts as no progress, which shows
    // the full duration.
    const double p =
        std::isnan(progress) ? 0.0 : std::clamp(static_cast<double>(progress), 0.0, 1.0);
    const double left = std::round(static_cast<double>(duration_ms) * (1.0 - p));
    // A negative or undefined time left shows as nothing left; the cap keeps the cast defined.
    const std::int64_t ms =
        std::isnan(left) || left <= 0 ? 0 : static_cast<std::int64_t>(std::min(left, 9.0e15));
    // Rounds up to whole seconds, so "0:00" appears only when no millisecond is left. A duration
    // of 90,000 ms at progress 0.25 leaves 67,500 ms, which becomes 68 s and reads "1:08 till next
    // buy". Minutes are not split into hours: 5,400,000 ms reads "90:00".
    const std::int64_t seconds = (ms + 999) / 1000;
    const std::int64_t rest = seconds % 60;
    return std::to_string(seconds / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest) +
           " till next buy";
}

// The row fixes the height at 70 and the cards' inner rows fill it. The voting card shrinks to its
// content and the cooldown card takes the remaining width.
El channel_cards(const core::CoreState& core, bool narrow) {
    const ChannelView channel = channel_view(core);
    return El(ui::Row<Msg>{}
                  .spacing(14)
                  .height(ui::Length::fixed(70))
                  .push(voting_card(core, channel, narrow))
                  .push(cooldown_card(core, channel, narrow)));
}

}  // namespace qm::screens::detail
