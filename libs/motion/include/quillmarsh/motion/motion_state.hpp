#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/desktop-core/effect_editing.hpp>
#include <quillmarsh/motion/card_motion.hpp>
#include <quillmarsh/motion/notices.hpp>
#include <quillmarsh/ui/core/event.hpp>
#include <quillmarsh/ui/core/spring.hpp>

// Every animation of the main window, kept beside the core's state. The core knows nothing of
// animation: the motion state remembers what the core looked like at the previous update and
// turns each difference into springs. Views only read it.
//
//     MotionState motion;
//     // after every handled message:
//     motion.sync(core);
//     motion.set_toast_key(front_toast_text);
//     // on each animation frame:
//     motion.tick(frame_instant);
//     // the subscription asks for frames only while this holds:
//     bool frames = motion.is_animating();
namespace qm::motion {

using ui::Instant;
using ui::motion::SpringValue;

// What the drawer shows; kept while it closes, after the core stopped editing.
struct DrawerSnapshot {
    core::EffectDraft editing;
    api::VoiceEffectDto record;
};

// A library card as the previous sync saw it.
struct LibraryCard {
    bool in_extension = true;
    api::VoiceEffectDto record;
};

// Whether a library record sits among the extension slots; an absent flag counts as yes.
bool card_in_extension(const api::VoiceEffectDto& record);

struct MotionState {
    // Cards.
    std::optional<std::map<std::string, LibraryCard, std::less<>>> library_snapshot;
    std::map<std::string, SpringValue, std::less<>> entering_cards;  // SPRING_BOUNCY 0 → 1
    std::map<std::string, MovedCard, std::less<>> moved_cards;
    std::vector<LeavingCard> leaving_cards;

    // The playing effect.
    std::optional<std::string> wobble_id;      // the effect playing at the previous sync
    std::optional<Instant> wobble_started_at;  // first frame after wobble_id was set
    Instant wobble_now{};                      // latest frame, never before wobble_started_at
    std::optional<std::string> settle_id;      // the mascot swinging back to rest
    SpringValue settle;                        // its angle in degrees, toward 0
    SpringValue now_playing_pop = settled_spring(ui::motion::SPRING_BOUNCY);
    std::map<std::string, LiveTag, std::less<>> live_tags;
    std::optional<std::string> live_tag_cache;

    // The drawer and the two dialogs: open fractions, what they show while closing.
    SpringValue drawer;
    std::optional<DrawerSnapshot> drawer_snapshot;
    bool drawer_closing = false;
    std::optional<std::string> removal_dialog_id;
    SpringValue removal_dialog;
    bool removal_dialog_closing = false;
    std::optional<std::string> update_prompt_version;
    SpringValue update_prompt;
    bool update_prompt_closing = false;

    // The toast's scale (1.25 on arrival, resting at 1) and the one it replaced (falling to 0).
    std::optional<std::string> toast_key;
    SpringValue toast;
    std::optional<std::string> leaving_toast_key;
    SpringValue leaving_toast;

    std::optional<std::vector<NoticeEntry>> notices;  // none until the first sync
    std::optional<SpringValue> mic_meter;             // smoothed level in dB

    std::uint8_t notice_page = 0;
    std::uint8_t notice_obs_flag = kNoticeNotSynced;
    std::uint8_t last_page = kPageNotSynced;
    bool reduce_motion = false;

    static constexpr std::uint8_t kNoticeNotSynced = 2;
    static constexpr std::uint8_t kPageNotSynced = 255;

    // Reconciles the springs with the core's state after a handled message.
    void sync(const core::CoreState& core);
    // The text of the toast shown now (the front of the queue), or none.
    void set_toast_key(const std::optional<std::string>& text);
    // Advances every running spring to the frame instant and drops what finished.
    void tick(Instant now);
    // Whether another animation frame is needed: a spring still moves or an effect wobbles.
    bool is_animating() const;
    // The same, leaving out the header's microphone meter, which follows every level.
    bool is_animating_besides_the_meter() const;

    // At rest at 1 with the given parameters.
    static SpringValue settled_spring(ui::motion::Spring spring) {
        return SpringValue::from_to(spring, 1.0f, 1.0f);
    }
};

}  // namespace qm::motion
