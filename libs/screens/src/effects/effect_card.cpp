// The effect card: header (mascot with its warning badge, edit button), name, type, price chip,
// timing row and the bottom row, in the card frame tinted by the live progress, with the LIVE
// tag over its top edge while the effect plays or its tag shrinks away.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/mascot_image.hpp>
#include <quillmarsh/design-system/screen_styles.hpp>
#include <quillmarsh/design-system/tag.hpp>
#include <quillmarsh/design-system/widgets/motion_wrap.hpp>
#include <quillmarsh/design-system/widgets/text_color_scope.hpp>
#include <quillmarsh/desktop-core/status_view_models.hpp>
#include <quillmarsh/desktop-core/timing_price_texts.hpp>
#include <quillmarsh/screens/effects/effect_card.hpp>
#include <quillmarsh/ui/widgets/accessible.hpp>
#include <quillmarsh/ui/widgets/kept.hpp>

#include "effects/view_parts.hpp"

namespace qm::screens {

using effects::space;

namespace {

using EffectsMsg = EffectsMessage;

// About 66.67 px. The operands are floats because integer division would cut the value to 66.
constexpr float kMascotSize = 200.0f / 3.0f;
// The tint at which the card's content switches to the light theme's colours.
constexpr float kInkFrom = 0.5f;

// The label takes its colour from the tone number: the card uses 0 for the name and 1 for the type
// and the timing texts. Use inherit_label instead where the surrounding container sets the text
// colour.
ds::Label tone_label(std::string text, std::uint8_t tone, std::uint8_t weight,
                     ds::TextStyle style) {
    return {.text = std::move(text),
            .color_style = 0,
            .color_value = tone,
            .weight = weight,
            .style = style};
}

// Carries no colour of its own. The caller has to place it in a container whose style sets
// text_color, as the warning badge and the price chip do.
ds::Label inherit_label(std::string text, std::uint8_t weight, ds::TextStyle style) {
    return {.text = std::move(text), .color_style = 3, .weight = weight, .style = style};
}

// Draws a circle: the radius of 13 is half the fixed side of 26, so the two must change together.
// The explanation is not part of the badge; mascot_area adds it as a tip.
ui::ElementOf<ui::NoMessage> warning_badge() {
    return ui::Container<ui::NoMessage>(
               ds::label_text(inherit_label("!", 6, ds::TextStyle::ControlTitle)))
        .width(ui::Length::fixed(26))
        .height(ui::Length::fixed(26))
        .align_x(ui::Alignment::Center)
        .align_y(ui::Alignment::Center)
        .style([](const ui::Style& s) {
            // The palette is looked up inside the callback because the theme arrives with the
            // style. Fill and text colour are the same in both themes, and only the outline is
            // worked out from the palette.
            const ds::Palette& p = ds::Palette::for_theme(s.theme.dark);
            return ds::ContainerStyle{.background = effects::kSunYellow,
                                      .text_color = ds::kInk,
                                      .border = {ds::outline_for(p, effects::kSunYellow), 2},
                                      .radius = ui::Radius::all(13)};
        });
}

// Returns the bare mascot, or a stack with the badge in the top right corner when the face carries
// a problem text.
ui::ElementOf<EffectsMsg> mascot_area(const EffectCardFace& face) {
    ui::ElementOf<EffectsMsg> mascot =
        ui::Container<ui::NoMessage>(
            ds::mascot_image(
                {.size = kMascotSize, .tilt = face.tilt_deg, .kind = face.mascot, .sticker = true}))
            .id(ds::a11y_id("Mascot " + face.name));
    // This return also guards the dereference of face.problem below.
    if (!face.problem) {
        return mascot;
    }
    ui::ElementOf<EffectsMsg> badge =
        ui::Container<EffectsMsg>(effects::with_tip<EffectsMsg>(warning_badge(), *face.problem))
            .id(ds::a11y_id("Warning " + face.name));
    return ui::Stack<EffectsMsg>{}
        .push(std::move(mascot))
        .push(ui::Container<EffectsMsg>(std::move(badge))
                  .width(ui::Length::fill())
                  .height(ui::Length::fill())
                  .align_x(ui::Alignment::End)
                  .align_y(ui::Alignment::Start))
        // The badge layer fills the mascot's box; the mascot alone sizes it.
        .width(ui::Length::shrink())
        .height(ui::Length::shrink());
}

// The fill is chosen in order, and the live tint wins over the price. At progress 0.5 or more the
// chip is white even for a free effect; at 0.49 a free effect gets the green and a paid one the
// pale violet. The threshold is the one at which effect_card_view switches the text colour, so
// chip and text change in the same frame.
ui::ElementOf<ui::NoMessage> price_chip(const core::BitsProductLabel& price, float progress) {
    const ds::Rgba8 fill = progress >= kInkFrom ? ds::rgb(0xFFFFFF)
                           : price.free         ? ds::rgb(0xB6F23A)
                                                : ds::rgb(0xEFE8FF);
    ui::Row<ui::NoMessage> row = ui::Row<ui::NoMessage>{}.spacing(4).align(ui::Alignment::Center);
    // Only a priced effect gets the diamond; a free one shows its label alone.
    if (!price.free) {
        row.push(ds::icon_text({.size_px = 11, .color = ds::kInk, .icon = ds::Icon::Diamond}));
    }
    row.push(ds::label_text(inherit_label(price.label, 5, ds::TextStyle::Meta)));
    // The style callback captures the fill by value, because it can run after this function has
    // returned and its locals are gone.
    return ui::Container<ui::NoMessage>(std::move(row))
        .padding({.top = 1, .right = 7, .bottom = 1, .left = 7})
        .style([fill](const ui::Style& s) {
            const ds::Palette& p = ds::Palette::for_theme(s.theme.dark);
            return ds::ContainerStyle{.background = fill,
                                      .text_color = ds::kInk,
                                      .border = {ds::outline_for(p, fill), 2},
                                      .radius = ui::Radius::all(999)};
        });
}

ui::ElementOf<ui::NoMessage> timing_item(ds::Icon icon, std::string text) {
    return ui::Row<ui::NoMessage>{}
        .spacing(3)
        .align(ui::Alignment::Center)
        .push(ds::icon_text({.size_px = 11, .icon = icon}))
        .push(ds::label_text(tone_label(std::move(text), 1, 5, ds::TextStyle::Meta)));
}

ui::ElementOf<ui::NoMessage> timing_row(const core::TimingTexts& texts) {
    return ui::Row<ui::NoMessage>{}
        .spacing(8)
        .align(ui::Alignment::Center)
        .push(timing_item(ds::Icon::Clock, texts.duration))
        .push(timing_item(ds::Icon::Hourglass, texts.cooldown));
}

using card_face::LiveTag;

// The tag while the effect plays (popping in with its spring), and after it stopped while the
// motion state still shrinks it away with its last text.
std::optional<LiveTag> live_tag(const core::CoreState& core, const motion::MotionState& motion,
                                std::string_view id) {
    // Two sources are combined here: the core says whether the effect is playing now, and the
    // motion state holds the spring and the last text, which can outlast the playing.
    const auto entry = motion.live_tags.find(id);
    const bool has_entry = entry != motion.live_tags.end();
    // The wobble id marks the effect whose pop spring counts as an entrance. For other ids an
    // entry in live_tags is read only as a tag on its way out.
    const bool last_active = motion.wobble_id == id;
    if (std::optional<std::string> text = core::live_tag_text(core, id)) {
        // A playing effect that is not the wobbling one, or has no entry yet, shows at full size.
        // A spring can swing past its ends, so a position of -0.1 becomes 0 instead of a negative
        // scale, while 1.1 passes through and keeps the bounce.
        const float presence =
            last_active && has_entry ? std::max(entry->second.pop.position, 0.0f) : 1.0f;
        return LiveTag{std::move(*text), presence};
    }
    // Reached only when the core has no text for this effect, so the text has to come from the
    // motion entry. While the wobble id still names this effect no leaving tag is drawn, and the
    // function returns nothing.
    if (!last_active && has_entry) {
        return LiveTag{entry->second.text, std::max(entry->second.pop.position, 0.0f)};
    }
    return std::nullopt;
}

// The tag hangs over the card's top edge through the upward offset of 16, and its left padding of
// 38 sets where it starts. The presence is used directly as the scale, so 0 makes the tag vanish
// and 1 is its full size. Both paint callbacks ignore their argument and give fixed colours.
ui::ElementOf<ui::NoMessage> live_tag_layer(const LiveTag& live, const std::string& name) {
    ds::Tag tag{
        .label = live.text,
        .a11y_label = "Live " + name,
        .degrees = 8.0f,
        .paint = [](bool) { return ds::TagPaint{.fill = ds::kInk, .text = ds::rgb(0xFFFFFF)}; },
        .text = ds::TextStyle::Eyebrow,
        .padding = {8, 2},
        .radius = 999.0f,
        .outline = 2.5f,
        .shadow = ds::HardShadow{3, 3},
        .shadow_paint = [](bool) { return effects::kPink; },
    };
    return ui::Container<ui::NoMessage>(
               ds::transformed_element<ui::NoMessage>({.offset = {0, -16}, .scale = live.presence},
                                                      ds::tag(std::move(tag)),
                                                      /*passive=*/false))
        .width(ui::Length::fill())
        .padding({.left = 38});
}

}  // namespace

// The card and the drawer's title both take the name from here, so an effect is called the same in
// both places. The display name is worked out from the title together with the parsed type.
std::string effect_record_name(const api::VoiceEffectDto& effect) {
    const domain::EffectId kind = domain::EffectId::from_id(effect.type);
    return domain::effect_display_name(domain::NamedEffect{effect.title, kind});
}

// Hashes the id with FNV-1a and uses the remainder by six to pick a tilt. The same id therefore
// leans the same way on every run, with nothing stored. The table leaves out angles between -4 and
// 4, so no mascot rests upright. Changing the table's length or order changes the tilt of existing
// effects.
float effect_base_tilt(std::string_view effect_id) {
    constexpr std::array<float, 6> kTilts = {-6, -5, -4, 4, 5, 6};
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : effect_id) {
        // Without the cast, a byte above 0x7F would be sign-extended where char is signed, and the
        // same id would hash differently between platforms.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    // The remainder is below the table's size, so the index stays in range for every hash.
    return kTilts[hash % kTilts.size()];
}

// Estimates how many characters of the name fit, at 9.6 px each after 18 px are taken off. A width
// of 200 leaves 182, and 182 / 9.6 is 18.96, so 18 characters. A width of 50 gives 3, which is
// raised to 4. The 12 equals the card's left and right padding of 6 each in effect_card_view.
std::size_t card_name_chars(float width_px) {
    const float fit = std::floor((width_px - 12.0f - 6.0f) / 9.6f);
    // NaN and anything below 4 give 4.
    if (!(fit > 4.0f)) {
        return 4;
    }
    // The cap keeps the conversion defined: an infinite or huge width gives 1,000,000, where
    // casting a float beyond the range of size_t would be undefined behaviour.
    return static_cast<std::size_t>(std::min(fit, 1.0e6f));
}

// A motion entry takes precedence over the core, so the tint can fade out after the effect has
// stopped. Without an entry the tint jumps straight to 1 or 0.
float card_live_progress(const core::CoreState& core, const motion::MotionState& motion,
                         std::string_view effect_id) {
    float p = 0.0f;
    if (const auto entry = motion.live_tags.find(effect_id); entry != motion.live_tags.end()) {
        p = entry->second.fade.position;
    } else {
        p = core::live_tag_text(core, effect_id) ? 1.0f : 0.0f;
    }
    // The finite test comes first because std::clamp would let NaN through. NaN and both
    // infinities give 0, an untinted card.
    return std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
}

// Collects everything the card shows into one value. effect_card_view receives nothing but this
// face, so whatever a card should react to has to become a field here.
EffectCardFace effect_card_face(const core::CoreState& core, const motion::MotionState& motion,
                                const api::VoiceEffectDto& effect, float width) {
    std::string name = effect_record_name(effect);
    // Shortened before the full name is moved into the face below; swapping the two would cut an
    // emptied string.
    std::string shown_name = core::truncate_chars(name, card_name_chars(width));
    return EffectCardFace{
        .id = effect.id,
        .name = std::move(name),
        .shown_name = std::move(shown_name),
        .type_name = std::string(domain::EffectId::from_id(effect.type).display_name()),
        .mascot = effects::mascot_kind_of(effect.type),
        .tilt_deg = effect_base_tilt(effect.id) + motion::motion_wobble_offset(motion, effect.id),
        .problem = effects::lane_problem_text(core, effect.id),
        .price = core::bits_product_label(effect.sku),
        .timing = core::timing_texts(effect.duration_ms, effect.cooldown_ms),
        .live_progress = card_live_progress(core, motion, effect.id),
        .extension_switch = card_extension_switch(core, effect.id),
        .action = card_action(core, effect.id),
        .live = live_tag(core, motion, effect.id),
    };
}

// Builds the card from the face alone, without access to the core or the motion state. One
// progress value drives the chip's fill, the text colour and the background tint, which keeps them
// in step.
ui::ElementOf<EffectsMessage> effect_card_view(const EffectCardFace& face) {
    const std::string& name = face.name;
    const float progress = face.live_progress;

    ui::ElementOf<EffectsMsg> header =
        ui::Row<EffectsMsg>{}
            .spacing(4)
            .align(ui::Alignment::Start)
            .push(mascot_area(face))
            .push(effects::fill_width_space())
            .push(ds::icon_button<EffectsMsg>(
                {.a11y_label = "Edit channel " + name,
                 .message = card_message(core::card_action::Edit{face.id}),
                 .side = 44.0f,
                 .diameter = 30.0f,
                 .size = 0,
                 .kind = ds::ControlKind::Outline,
                 .accent = ds::Accent::Neutral,
                 .icon = ds::Icon::Pencil}));
    ui::ElementOf<EffectsMsg> name_label =
        ds::label_text(tone_label(face.shown_name, 0, 6, ds::TextStyle::CardName));
    // The strings differ only when the name was cut, so the tip with the full name appears just
    // where the card cannot show it.
    if (face.shown_name != name) {
        name_label = effects::with_tip<EffectsMsg>(std::move(name_label), name);
    }
    ds::Label type_label = tone_label(face.type_name, 1, 5, ds::TextStyle::TypeLabel);
    type_label.upper_case = true;

    // The space with fill height takes up what is left over and pushes the actions to the card's
    // lower edge, however tall the cell is.
    ui::ElementOf<EffectsMsg> column = ui::Column<EffectsMsg>{}
                                           .spacing(2)
                                           .push(std::move(header))
                                           .push(std::move(name_label))
                                           .push(ds::label_text(std::move(type_label)))
                                           .push(space(ui::Length::shrink(), ui::Length::fixed(4)))
                                           .push(price_chip(face.price, progress))
                                           .push(timing_row(face.timing))
                                           .push(space(ui::Length::shrink(), ui::Length::fill()))
                                           .push(effect_card_actions(face));
    // Wraps the finished column, so the ink colour reaches the parts pushed above. The comparison
    // includes 0.5 itself, as in price_chip.
    if (progress >= kInkFrom) {
        column = ds::TextColorScope<EffectsMsg>(std::move(column), ds::kInk);
    }

    // Assistive technology sees each card as an item of the list, named by the effect.
    ui::ElementOf<EffectsMsg> body =
        ui::Container<EffectsMsg>(
            ds::ShadowBox<EffectsMsg>(
                ui::Container<EffectsMsg>(
                    ui::Accessible(std::move(column), ui::AccessibleRole::ListItem))
                    .width(ui::Length::fill())
                    .height(ui::Length::fill())
                    .padding({.top = 10, .right = 6, .bottom = 10, .left = 6})
                    .style([progress](const ui::Style& s) {
                        return ds::card_container_style(
                            ds::active_tint(ds::UiTheme{.dark = s.theme.dark}, progress));
                    }),
                [](ds::UiTheme theme) { return ds::Palette::for_theme(theme.dark).ink; },
                ds::ShadowOffset{4, 4}, 18.0f))
            .id(ds::a11y_id("Card " + name));

    // Without a tag the body is returned without a stack. Otherwise the tag is pushed after the
    // body so that it lies over the card's edge.
    if (!face.live) {
        return body;
    }
    return ui::Stack<EffectsMsg>{}.push(std::move(body)).push(live_tag_layer(*face.live, name));
}

// The face is worked out on each call, while building the view from it is left to ui::Kept. The
// view is passed as a plain function and so cannot capture the core or the motion state.
ui::ElementOf<EffectsMessage> effect_card(const core::CoreState& core,
                                          const motion::MotionState& motion,
                                          const api::VoiceEffectDto& effect, float width) {
    // The card fills its cell both ways.
    return ui::Kept(effect_card_face(core, motion, effect, width), &effect_card_view)
        .hint({.width = ui::Length::fill(), .height = ui::Length::fill()});
}

}  // namespace qm::screens
