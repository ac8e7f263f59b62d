#pragma once

// The effect card: one library effect as a tile of the effects page, with its mascot (tilted by a
// hash of its id, wobbling while it plays), name, type, price and timing, the warning badge of a
// lane problem, the pink tint and LIVE tag while it plays, and its bottom row: the extension
// switch and Play, Stop or a pill saying why it cannot play now. A pure view of the core's state
// and the motion state, through the card's face: what the card shows, from which alone it is
// drawn.
//
//     ui::ElementOf<EffectsMessage> card = effect_card(core, motion, record, 160.0f);
//     EffectCardFace face = effect_card_face(core, motion, record, 160.0f);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/desktop-core/timing_price_texts.hpp>
#include <quillmarsh/motion/motion_state.hpp>
#include <quillmarsh/screens/effects/effects_message.hpp>

namespace qm::screens {

// The name a library effect is shown under: its title when not empty (blanks count), else its
// kind's catalogue name, else its type id.
std::string effect_record_name(const api::VoiceEffectDto& effect);

// The mascot's resting tilt in degrees: one of −6, −5, −4, 4, 5, 6 chosen by the 64-bit FNV-1a
// hash of the id, so an effect always leans the same way and never stands upright.
float effect_base_tilt(std::string_view effect_id);

// How many characters of the name fit on a card `width_px` wide (at least 4).
std::size_t card_name_chars(float width_px);

// How far the card shows the effect as playing, 0..1: the motion state's activation spring, or
// without one whether the effect has a LIVE text now.
float card_live_progress(const core::CoreState& core, const motion::MotionState& motion,
                         std::string_view effect_id);

// The parts of an effect card's face.
namespace card_face {

// The extension switch of an effect in the library: whether it is on, whether the extension is
// full without it, and whether a press does anything (signed in, and not full).
struct ExtensionSwitch {
    bool on = false;
    bool full = false;
    bool enabled = false;
    friend bool operator==(const ExtensionSwitch&, const ExtensionSwitch&) = default;
};

// The action element: the cooldown pill with the time still to wait; Stop (disabled with its
// tip when chat's pick plays or the channel loads); the pill saying why it cannot play now;
// Play.
struct Cooldown {
    std::string left;
    friend bool operator==(const Cooldown&, const Cooldown&) = default;
};
struct Stop {
    std::optional<std::string> disabled_because;
    friend bool operator==(const Stop&, const Stop&) = default;
};
struct Blocked {
    std::string because;
    friend bool operator==(const Blocked&, const Blocked&) = default;
};
struct Play {
    friend bool operator==(const Play&, const Play&) = default;
};
using Action = std::variant<Cooldown, Stop, Blocked, Play>;

// The LIVE tag over the card's top edge, at its spring's size.
struct LiveTag {
    std::string text;
    float presence = 1.0f;
    friend bool operator==(const LiveTag&, const LiveTag&) = default;
};

}  // namespace card_face

// What one effect card shows, and nothing more: the card is drawn from this value alone, so a
// card whose value stays equal from one frame to the next is kept as it was built (time shows
// here as the texts it gives: the cooldown pill's m:ss, not the milliseconds behind it).
struct EffectCardFace {
    std::string id;
    // The whole name (tips, accessibility), and as far as it fits the card's width.
    std::string name;
    std::string shown_name;
    std::string type_name;
    std::uint8_t mascot = 0;
    // The resting tilt plus this card's wobble.
    float tilt_deg = 0.0f;
    // The warning badge's tip.
    std::optional<std::string> problem;
    core::BitsProductLabel price;
    core::TimingTexts timing;
    // The pink tint, 0..1.
    float live_progress = 0.0f;
    // None for an effect that is not in the library.
    std::optional<card_face::ExtensionSwitch> extension_switch;
    card_face::Action action;
    std::optional<card_face::LiveTag> live;
    friend bool operator==(const EffectCardFace&, const EffectCardFace&) = default;
};

// `width` is the card's width, used only to shorten the name.
EffectCardFace effect_card_face(const core::CoreState& core, const motion::MotionState& motion,
                                const api::VoiceEffectDto& effect, float width);

// The card drawn from its face.
ui::ElementOf<EffectsMessage> effect_card_view(const EffectCardFace& face);

// The card of the effect, kept from the last frame while its face stays equal.
ui::ElementOf<EffectsMessage> effect_card(const core::CoreState& core,
                                          const motion::MotionState& motion,
                                          const api::VoiceEffectDto& effect, float width);

// The bottom row's parts: what the extension switch and the action element show, and the row
// drawn from the face.
std::optional<card_face::ExtensionSwitch> card_extension_switch(const core::CoreState& core,
                                                                std::string_view effect_id);
card_face::Action card_action(const core::CoreState& core, std::string_view effect_id);
ui::ElementOf<EffectsMessage> effect_card_actions(const EffectCardFace& face);

}  // namespace qm::screens
