// The now-playing stage: the idle "Just you" card or the pink playing card, in the card frame
// that pops with the motion state's stage spring.
#include <algorithm>
#include <cmath>

#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/mascot_image.hpp>
#include <quillmarsh/design-system/screen_styles.hpp>
#include <quillmarsh/design-system/widgets/motion_wrap.hpp>
#include <quillmarsh/design-system/widgets/text_color_scope.hpp>
#include <quillmarsh/desktop-core/status_view_models.hpp>
#include <quillmarsh/desktop-core/timing_price_texts.hpp>
#include <quillmarsh/screens/effects/effect_card.hpp>
#include <quillmarsh/screens/effects/now_playing_stage.hpp>

#include "effects/drawings.hpp"
#include "effects/view_parts.hpp"

namespace qm::screens {

namespace {

using Msg = EffectsMessage;

// Texts on the playing card use this form, with color_style 3 and no colour value. The voter's
// name is the exception and goes through tone, as the idle card's texts do.
ds::Label label(std::string text, ds::TextStyle style, std::uint8_t weight) {
    return {.text = std::move(text), .color_style = 3, .weight = weight, .style = style};
}

ds::Label tone(std::string text, ds::TextStyle style, std::uint8_t weight, std::uint8_t value) {
    return {.text = std::move(text),
            .color_style = 0,
            .color_value = value,
            .weight = weight,
            .style = style};
}

ui::ElementOf<Msg> idle_content() {
    return ui::Row<Msg>{}
        .spacing(14)
        .align(ui::Alignment::Center)
        .push(ds::mascot_image({.size = 220.0f / 3.0f,
                                .tilt = -7.0f,
                                .kind = ds::kPlainVoiceMascot,
                                .sticker = false}))
        .push(ui::Column<ui::NoMessage>{}
                  .spacing(2)
                  .push(ds::label_text(tone("Just you", ds::TextStyle::BannerName, 6, 0)))
                  .push(ds::label_text(tone("Your real voice is on air. Hit Play or let chat pick",
                                            ds::TextStyle::Meta, 5, 1))))
        .push(effects::fill_width_space());
}

ui::ElementOf<ui::NoMessage> on_air_tag() {
    ds::Label text = label("ON AIR", ds::TextStyle::Eyebrow, 5);
    text.upper_case = true;
    return effects::ink_pill(ds::label_text(std::move(text)));
}

// The sku decides the wording: with one the text is "cheered " plus its product label, without one
// "voted for free". The name sits in a chip that takes its surface and text colours from the
// theme, unlike the card around it.
ui::ElementOf<ui::NoMessage> voter_row(const std::string& voter,
                                       const std::optional<std::string>& sku) {
    std::string verb =
        sku ? "cheered " + core::bits_product_label(sku).label : std::string("voted for free");
    return ui::Row<ui::NoMessage>{}
        .spacing(4)
        .align(ui::Alignment::Center)
        .push(ui::Container<ui::NoMessage>(ds::label_text(tone(voter, ds::TextStyle::Meta, 5, 0)))
                  .id(ds::a11y_id("Buyer " + voter))
                  .padding({.top = 0, .right = 5, .bottom = 0, .left = 5})
                  .style([](const ui::Style& s) {
                      const ds::Palette& p = ds::Palette::for_theme(s.theme.dark);
                      return ds::ContainerStyle{.background = p.surface,
                                                .text_color = p.text,
                                                .border = {p.ink, 2},
                                                .radius = ui::Radius::all(6)};
                  }))
        .push(ds::label_text(label(std::move(verb), ds::TextStyle::Meta, 5)));
}

// Stop, disabled with its reason in a tip while the core would ignore it.
ui::ElementOf<Msg> stop_control(const core::CoreState& core, const std::string& effect_id) {
    // reason stays empty, and Stop stays live, unless the status is a Text marked is_current that
    // carries a text.
    std::optional<std::string_view> reason;
    // reason may be a view into status, so status has to live until the tip has made its own
    // string.
    const core::VotingStatus status = core::voting_status(core, effect_id);
    if (const auto* text = std::get_if<core::voting::Text>(&status)) {
        reason = text->is_current ? text->text : std::nullopt;
    }
    auto spec = ds::ButtonSpec<Msg>::make("Stop", "Activate Dry Mic");
    // The message is what makes the button live, so it is left unset when there is a reason.
    // Activate is sent with no effect filled in.
    if (!reason) {
        spec.message = card_message(core::card_action::Activate{});
    }
    spec.inverted = true;
    spec.size = 2;
    spec.accent = ds::Accent::Neutral;
    spec.icon = static_cast<std::uint8_t>(ds::Icon::Square);
    ui::ElementOf<Msg> stop = ds::button(std::move(spec));
    if (!reason) {
        return stop;
    }
    return ui::Container<Msg>(effects::with_tip<Msg>(std::move(stop), std::string(*reason)))
        .id(ds::a11y_id("Why Stop is disabled"));
}

// Lays out mascot, names, countdown and Stop in one row. playing supplies the timing and the
// voter; record supplies the name, the type and the sku.
ui::ElementOf<Msg> playing_content(const core::CoreState& core, const motion::MotionState& motion,
                                   const core::NowPlaying& playing,
                                   const api::VoiceEffectDto& record, bool narrow) {
    const std::string name = effect_record_name(record);
    const domain::EffectId kind = domain::EffectId::from_id(record.type);
    ds::Label type = label(std::string(kind.display_name()), ds::TextStyle::TypeLabel, 5);
    type.upper_case = true;

    // The fixed width keeps a long name from pushing the countdown and Stop along.
    ui::Column<ui::NoMessage> names =
        ui::Column<ui::NoMessage>{}
            .spacing(2)
            .width(ui::Length::fixed(narrow ? 200.0f : 290.0f))
            .push(ui::Row<ui::NoMessage>{}
                      .spacing(8)
                      .align(ui::Alignment::Center)
                      .push(on_air_tag())
                      .push(ds::label_text(std::move(type))))
            .push(ds::label_text(label(name, ds::TextStyle::BannerName, 6)));
    if (playing.voter_name) {
        names.push(voter_row(*playing.voter_name, record.sku));
    }

    // The resting tilt is -9 degrees: an offset of 0 gives -9, an offset of 4 gives -5.
    const float tilt = motion::motion_wobble_offset(motion, record.id) - 9.0f;
    ui::ElementOf<ui::NoMessage> mascot_row =
        ui::Row<ui::NoMessage>{}
            .spacing(2)
            .align(ui::Alignment::Center)
            .push(ds::mascot_image({.size = 256.0f / 3.0f,
                                    .tilt = tilt,
                                    .kind = effects::mascot_kind_of(record.type),
                                    .sticker = true}))
            .push(ui::Container<ui::NoMessage>(effects::sound_lines())
                      .id(ds::a11y_id("Sound lines")));

    ui::Row<Msg> row = ui::Row<Msg>{}
                           .spacing(10)
                           .align(ui::Alignment::Center)
                           .push(std::move(mascot_row))
                           .push(std::move(names));
    if (playing.timed) {
        // Progress counts up while the bar shows what is left: 0.25 gives 0.75, and 1.2 is held at
        // 0. A non-finite progress is tested apart, since clamp would pass NaN on, and gives an
        // empty bar.
        const float fraction = std::isfinite(playing.progress)
                                   ? std::clamp(1.0f - playing.progress, 0.0f, 1.0f)
                                   : 0.0f;
        row.push(ui::Container<ui::NoMessage>(effects::countdown_bar(fraction))
                     .width(ui::Length::fill())
                     .id(ds::a11y_id("Time left on " + name)))
            .push(ui::Column<ui::NoMessage>{}
                      .align(ui::Alignment::End)
                      .push(ds::label_text(label(effects::clock_text(playing.time_left_ms),
                                                 ds::TextStyle::Timer, 6)))
                      .push(ds::label_text(
                          label("left of " + effects::clock_text(playing.duration_ms),
                                ds::TextStyle::Meta, 5))));
    } else {
        // Takes the width the bar would have had, so Stop keeps to the right edge on untimed
        // effects too.
        row.push(effects::fill_width_space());
    }
    // Stop depends on playback.selected and not on whether the effect is timed.
    if (core.playback.selected) {
        row.push(stop_control(core, playing.effect_id));
    }
    // The pink card looks the same in both themes.
    return ds::TextColorScope<Msg>(std::move(row));
}

}  // namespace

// Maps a spring position from 0 to 1 onto a scale from 0.92 to 1.0, so 0.5 gives 0.96. Clamping
// means a spring that overshoots past 1 does not enlarge the card, and a non-finite position falls
// back to the smallest scale.
float stage_scale(float spring_position) {
    const float p = std::isfinite(spring_position) ? std::clamp(spring_position, 0.0f, 1.0f) : 0.0f;
    return 0.92f + 0.08f * p;
}

ui::ElementOf<EffectsMessage> now_playing_stage(const core::CoreState& core,
                                                const motion::MotionState& motion, bool narrow) {
    const std::optional<core::NowPlaying> playing = core::now_playing(core);
    // Points into core.library, and stays null if nothing is playing, the library is absent or the
    // id is not in it. In each of these cases the idle card is shown.
    const api::VoiceEffectDto* record = nullptr;
    if (playing && core.library) {
        const auto found =
            std::ranges::find(*core.library, playing->effect_id, &api::VoiceEffectDto::id);
        record = found == core.library->end() ? nullptr : &*found;
    }
    // A record is looked up just when playing holds a value, so dereferencing playing in the
    // branch below is valid.
    const bool is_playing = record != nullptr;
    ui::ElementOf<Msg> content =
        is_playing ? playing_content(core, motion, *playing, *record, narrow) : idle_content();

    // Both cards share this frame and its fixed height of 86, so what lies below does not shift
    // when playback starts or stops; content that does not fit is clipped. The style callback
    // copies is_playing because it can run after this function has returned.
    ui::ElementOf<Msg> card = ds::ShadowBox<Msg>(
        ui::Container<Msg>(std::move(content))
            .width(ui::Length::fill())
            .height(ui::Length::fixed(86))
            .padding({.top = 0, .right = 14, .bottom = 0, .left = 12})
            .clip(true)
            .style([is_playing](const ui::Style& s) {
                return ds::card_container_style(
                    ds::stage_card_style(ds::UiTheme{.dark = s.theme.dark}, is_playing));
            }),
        [](ds::UiTheme theme) { return ds::Palette::for_theme(theme.dark).ink; },
        ds::ShadowOffset{5, 5}, 20.0f);
    // The scale wraps the shadow box, so the shadow pops together with the card. The element is
    // not passive, which leaves Stop usable during the pop.
    return ds::transformed_element<Msg>(
        {.scale = stage_scale(motion.now_playing_pop.position)},
        ui::Container<Msg>(std::move(card)).id(ds::a11y_id("Now playing")), /*passive=*/false);
}

}  // namespace qm::screens
