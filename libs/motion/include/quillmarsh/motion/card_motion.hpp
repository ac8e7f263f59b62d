#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/desktop-core/core_state.hpp>  // the library records (VoiceEffectDto)
#include <quillmarsh/ui/core/spring.hpp>

// The Effects page's motion that follows the library and the playing effect: cards entering,
// moving between the extension slots and the library, and leaving; the playing mascot's wobble
// and its swing back to rest; the LIVE tag coming and going.
//
//     float tilt_deg = base_tilt_deg + motion_wobble_offset(motion, card.id);
//     for (const LeavingCardView& gone : clone_effect_cards(motion)) {
//         draw_leaving(gone.record, gone.progress, gone.in_extension);
//     }
namespace qm::motion {

struct MotionState;

// The mascot of the playing effect rocks ±8° with a 600 ms period for as long as it plays.
inline constexpr float kWobblePeriodMs = 600.0f;
inline constexpr float kWobbleAmplitudeDeg = 8.0f;

// A card that moved between the extension slots and the library: SPRING_SMOOTH from 0 to 1.
struct MovedCard {
    ui::motion::SpringValue spring;
    bool in_extension = false;  // where the card is now
};

// A card whose effect left the library, shown until its SPRING_STANDARD spring falls to 0.
struct LeavingCard {
    api::VoiceEffectDto record;  // the card's last record
    ui::motion::SpringValue spring;
    bool in_extension = false;  // the list it leaves from
};

// A LIVE tag appearing on (pop SPRING_BOUNCY) or leaving (pop SPRING_STANDARD) an effect card.
struct LiveTag {
    std::string text;
    ui::motion::SpringValue fade;
    ui::motion::SpringValue pop;
};

struct LeavingCardView {
    api::VoiceEffectDto record;
    float progress = 0.0f;  // 1 when it starts leaving, 0 when gone
    bool in_extension = false;
    friend bool operator==(const LeavingCardView&, const LeavingCardView&) = default;
};

// The angle in degrees to add to the mascot's tilt of the effect `id`: the wobble while it
// plays, the settle-back spring after it stopped, else 0.
float motion_wobble_offset(const MotionState& motion, std::string_view id);

// One view per leaving card, in order.
std::vector<LeavingCardView> clone_effect_cards(const MotionState& motion);

}  // namespace qm::motion
