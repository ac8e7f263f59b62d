// The motion state's sync, toast, tick and frame-need rules: every dialog, the drawer, the
// toast and the microphone meter, and the order in which the card and notice steps run.
#include <algorithm>
#include <cmath>
#include <variant>

#include <quillmarsh/motion/motion_state.hpp>

#include "core_reads.hpp"
#include "steps.hpp"

namespace qm::motion {

using ui::motion::Spring;
using ui::motion::SPRING_SMOOTH;
using ui::motion::SPRING_STANDARD;

namespace {

// The header meter's floor, also shown for a level that is not a number.
constexpr float kMeterFloorDb = -60.0f;
constexpr float kMeterToleranceDb = 0.05f;
// A closing spring this near 0 is closed already.
constexpr float kClosedFraction = 0.001f;
// The toast arrives larger and springs down to its resting scale.
constexpr float kToastArrivalScale = 1.25f;

// The springs that follow the reduce-motion flag.
template <class Visit>
void for_each_snappable(MotionState& m, Visit visit) {
    // Leaving cards, LIVE tags, notices, the settle-back and the leaving toast are not visited
    // here. apply_reduce_motion clears or settles those itself when the flag turns on.
    for (auto& [id, spring] : m.entering_cards) {
        visit(spring);
    }
    for (auto& [id, card] : m.moved_cards) {
        visit(card.spring);
    }
    visit(m.now_playing_pop);
    visit(m.toast);
    visit(m.drawer);
    visit(m.removal_dialog);
    visit(m.update_prompt);
    if (m.mic_meter) {
        visit(*m.mic_meter);
    }
}

// Acts only when the flag changes. Turning it off merely lets the springs move again; turning it
// on also ends every running animation in the state it was heading for.
void apply_reduce_motion(MotionState& m, bool wanted) {
    if (wanted == m.reduce_motion) {
        return;
    }
    m.reduce_motion = wanted;
    for_each_snappable(m, [wanted](SpringValue& spring) { spring.snap = wanted; });
    if (!wanted) {
        return;
    }
    // Closing elements land on 0 here. The three blocks below then drop them and put their springs
    // back at rest on 1, as Presence::drop does.
    for_each_snappable(m, detail::jump_to_target);
    if (m.drawer_closing) {
        m.drawer_snapshot.reset();
        m.drawer_closing = false;
        detail::settle_at_one(m.drawer);
    }
    if (m.removal_dialog_closing) {
        m.removal_dialog_id.reset();
        m.removal_dialog_closing = false;
        detail::settle_at_one(m.removal_dialog);
    }
    if (m.update_prompt_closing) {
        m.update_prompt_version.reset();
        m.update_prompt_closing = false;
        detail::settle_at_one(m.update_prompt);
    }
    m.live_tags.clear();
    if (m.notices) {
        // Collapsing notices go and the others stay at full size. The list itself is kept, so the
        // next sync_notices still has something to compare with.
        std::erase_if(*m.notices, [](const NoticeEntry& entry) { return entry.leaving; });
        for (NoticeEntry& entry : *m.notices) {
            entry.spring = MotionState::settled_spring(SPRING_STANDARD);
            entry.leaving = false;
            entry.resizing = false;
        }
    }
    m.entering_cards.clear();
    m.moved_cards.clear();
    m.leaving_cards.clear();
    m.wobble_started_at.reset();
    m.settle_id.reset();
    m.leaving_toast_key.reset();
}

// One element that opens and closes with a spring (the drawer, each dialog): `stored` is what
// it shows, kept while it closes so the view can still draw it.
template <class Key>
struct Presence {
    // These three refer to fields of MotionState, so a Presence holds no state of its own and can
    // be built anew for each call.
    std::optional<Key>& stored;
    SpringValue& spring;
    bool& closing;
    // Used only when the element opens from nothing. Closing takes SPRING_STANDARD, and an element
    // reopened while closing keeps that spring.
    Spring opening;

    void drop() {
        stored.reset();
        closing = false;
        detail::settle_at_one(spring);
    }

    // Moves between three states: hidden (nothing stored), open, and closing (stored with the
    // closing flag). A wanted value wins over reset, which only cuts a closing animation short or
    // prevents one.
    void apply(std::optional<Key> wanted, bool reset, bool reduce_motion) {
        if (wanted) {
            if (!stored) {
                spring = SpringValue::from_to(opening, 0.0f, 1.0f);
                if (reduce_motion) {
                    spring.position = 1.0f;
                    spring.snap = true;
                }
            } else if (closing) {
                // Reopened while closing: back toward open from where it is.
                spring.target = 1.0f;
                if (spring.snap) {
                    detail::jump_to_target(spring);
                }
            }
            // Replaced on each call, so an open element shows current content. A different key,
            // such as another effect's id, swaps in without a new opening animation.
            stored = std::move(wanted);
            closing = false;
            return;
        }
        if (!stored) {
            closing = false;
            return;
        }
        // The running spring must be left alone here. Falling through would zero its velocity on
        // each sync and hold up the closing.
        if (closing) {
            if (reset) {
                drop();
            }
            return;
        }
        if (reduce_motion || reset) {
            drop();
            return;
        }
        // Only the target and speed change, so an element closed while half open shrinks from
        // where it stands.
        spring.spring = SPRING_STANDARD;
        spring.target = 0.0f;
        spring.velocity = 0.0f;
        spring.last.reset();
        spring.snap = false;
        closing = true;
        // An element opened and closed with no tick in between is still at 0 and has nothing to
        // animate.
        if (std::fabs(spring.position) <= kClosedFraction) {
            drop();
        }
    }

    // Drops the element once its closing spring has settled.
    void finish_closing() {
        if (closing && spring.is_settled()) {
            drop();
        }
    }
};

// The drawer is wanted only while the editing state and the drawer name the same effect and the
// library holds its record. Removing that effect from the library therefore closes an open drawer.
std::optional<DrawerSnapshot> wanted_drawer(const core::CoreState& core) {
    if (!core.editing || !core.drawer || core.editing->id != core.drawer->effect_id) {
        return std::nullopt;
    }
    const api::VoiceEffectDto* record = detail::find_record(core, core.editing->id);
    if (!record) {
        return std::nullopt;
    }
    return DrawerSnapshot{.editing = *core.editing, .record = *record};
}

// The version of a found update the streamer has not dismissed.
std::optional<std::string> wanted_update_prompt(const core::Updater& updater) {
    // Picks out whichever updater states carry an info.version, decided at compile time; the
    // others give null. The pointer refers into updater.state, and the version is copied on
    // return.
    const std::string* version = std::visit(
        [](const auto& state) -> const std::string* {
            if constexpr (requires { state.info.version; }) {
                return &state.info.version;
            } else {
                return nullptr;
            }
        },
        updater.state);
    // A dismissal counts only for the version it names, so a later version prompts again.
    if (!version || updater.dismissed_version == *version) {
        return std::nullopt;
    }
    return *version;
}

void sync_mic_meter(MotionState& m, float level_db) {
    // An infinite level also falls to the floor, in either direction. -75 dB shows as -60, while
    // -20 dB is kept.
    const float level = std::isfinite(level_db) ? std::max(level_db, kMeterFloorDb) : kMeterFloorDb;
    if (!m.mic_meter) {
        // Starts at rest on the first level, so the meter does not sweep up from the floor.
        SpringValue meter = SpringValue::from_to(SPRING_SMOOTH, level, level);
        meter.tolerance = kMeterToleranceDb;
        // apply_reduce_motion can only flag a meter that exists, so a new one has to take the flag
        // here.
        meter.snap = m.reduce_motion;
        m.mic_meter = meter;
    }
    m.mic_meter->retarget(level);
}

}  // namespace

void MotionState::sync(const core::CoreState& core) {
    // Comes first because the steps below read reduce_motion and must see the new value.
    apply_reduce_motion(*this, core.settings.reduce_motion);
    detail::sync_cards(*this, core);

    const auto page = static_cast<std::uint8_t>(core.page);
    // The first sync has no earlier page and does not count as a page change. The comparison has
    // to be made before last_page is overwritten.
    const bool page_changed = page != last_page && last_page != kPageNotSynced;
    last_page = page;
    const bool hard_reset = !core.library || !core.signed_in() || page_changed;
    // The update prompt does not depend on the library, so a missing library does not cut its
    // closing animation short.
    const bool soft_reset = !core.signed_in() || page_changed;

    Presence<DrawerSnapshot>{drawer_snapshot, drawer, drawer_closing, SPRING_SMOOTH}.apply(
        wanted_drawer(core), hard_reset, reduce_motion);
    Presence<std::string>{removal_dialog_id, removal_dialog, removal_dialog_closing,
                          SPRING_STANDARD}
        .apply(core.pending_removal, hard_reset, reduce_motion);
    Presence<std::string>{update_prompt_version, update_prompt, update_prompt_closing,
                          SPRING_STANDARD}
        .apply(wanted_update_prompt(core.updater), soft_reset, reduce_motion);

    detail::sync_notices(*this, core);
    sync_mic_meter(*this, core.mic_level_db);
}

// Setting the text already shown does nothing, so the toast does not arrive again. There is room
// for one leaving toast: a further change replaces one that is still on its way out.
void MotionState::set_toast_key(const std::optional<std::string>& text) {
    if (text == toast_key) {
        return;
    }
    std::optional<std::string> old = std::exchange(toast_key, text);
    if (old && !reduce_motion) {
        leaving_toast_key = std::move(old);
        // The old toast leaves from its current scale, for instance 1.25 if it had only just
        // arrived. This has to be read before the toast spring is restarted below.
        leaving_toast = SpringValue::from_to(
            SPRING_STANDARD, std::clamp(toast.position, 0.0f, kToastArrivalScale), 0.0f);
    }
    if (text && !reduce_motion) {
        toast = SpringValue::from_to(SPRING_STANDARD, kToastArrivalScale, 1.0f);
    } else {
        detail::settle_at_one(toast);
    }
}

// Each element's spring is advanced before finish_closing looks at it, so the tick that settles a
// closing spring also drops the element.
void MotionState::tick(Instant now) {
    now_playing_pop.advance(now);
    drawer.advance(now);
    Presence<DrawerSnapshot>{drawer_snapshot, drawer, drawer_closing, SPRING_SMOOTH}
        .finish_closing();

    removal_dialog.advance(now);
    Presence<std::string>{removal_dialog_id, removal_dialog, removal_dialog_closing,
                          SPRING_STANDARD}
        .finish_closing();
    update_prompt.advance(now);
    Presence<std::string>{update_prompt_version, update_prompt, update_prompt_closing,
                          SPRING_STANDARD}
        .finish_closing();

    toast.advance(now);
    if (leaving_toast_key) {
        leaving_toast.advance(now);
        if (leaving_toast.is_settled()) {
            leaving_toast_key.reset();
        }
    }
    if (mic_meter) {
        mic_meter->advance(now);
    }

    detail::tick_cards(*this, now);
    detail::tick_notices(*this, now);
}

bool MotionState::is_animating() const {
    // A meter moving on its own makes this true while is_animating_besides_the_meter stays false.
    return (mic_meter && !mic_meter->is_settled()) || is_animating_besides_the_meter();
}

bool MotionState::is_animating_besides_the_meter() const {
    if (!now_playing_pop.is_settled() || !drawer.is_settled() || !removal_dialog.is_settled() ||
        !update_prompt.is_settled() || !toast.is_settled() || leaving_toast_key) {
        return true;
    }
    // An entry in any of these counts as animating whatever its spring says, so one that is never
    // removed would ask for frames forever.
    if (!entering_cards.empty() || !moved_cards.empty() || !leaving_cards.empty() || settle_id ||
        !live_tags.empty()) {
        return true;
    }
    // Notices at rest stay in their list, so here the springs decide and not the size of the list.
    if (notices && std::ranges::any_of(*notices, [](const NoticeEntry& entry) {
            return !entry.spring.is_settled();
        })) {
        return true;
    }
    // The wobble has no end of its own and asks for frames as long as wobble_id is set. Reduce
    // motion leaves the id in place, hence the second test.
    return wobble_id.has_value() && !reduce_motion;
}

}  // namespace qm::motion
