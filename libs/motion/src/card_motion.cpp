// Card and playing-effect motion: library diffs become entering, moved and leaving card springs;
// a change of the playing effect restarts the stage pop, swings the old mascot back to rest and
// moves the LIVE tags.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <numbers>

#include <quillmarsh/motion/card_motion.hpp>
#include <quillmarsh/motion/motion_state.hpp>

#include "core_reads.hpp"
#include "steps.hpp"

namespace qm::motion {

using ui::motion::SPRING_BOUNCY;
using ui::motion::SPRING_SMOOTH;
using ui::motion::SPRING_STANDARD;

namespace {

// Offsets smaller than this are rest already: no settle-back is started for them.
constexpr float kNoOffsetDeg = 1.1920929e-7f;
// Used when neither the core nor the cached text names a label for the tag.
constexpr const char* kLiveText = "LIVE";

// Fade and pop run on separate springs and can finish on different frames, so a tag is dropped
// only when both rest. This holds for arriving tags too: one missing from live_tags while its
// effect plays is fully shown.
bool both_settled(const LiveTag& tag) {
    return tag.fade.is_settled() && tag.pop.is_settled();
}

// Compares the core's library with the one seen at the previous sync and starts a spring for each
// difference. Without a library the snapshot goes too, so the next library counts as a first one
// and appears without motion.
void sync_library(MotionState& motion, const core::CoreState& core) {
    if (!core.library) {
        motion.library_snapshot.reset();
        motion.entering_cards.clear();
        motion.moved_cards.clear();
        motion.leaving_cards.clear();
        return;
    }
    std::map<std::string, LibraryCard, std::less<>> fresh;
    for (const api::VoiceEffectDto& record : *core.library) {
        // A later record with the same id wins.
        fresh.insert_or_assign(
            record.id, LibraryCard{.in_extension = card_in_extension(record), .record = record});
    }
    // The snapshot is replaced before the early return, so changes made under reduced motion are
    // not animated later as if they were new.
    auto previous = std::exchange(motion.library_snapshot, std::move(fresh));
    // The first library after start-up or sign-in is shown as it is.
    if (!previous || motion.reduce_motion) {
        return;
    }
    for (const auto& [id, card] : *motion.library_snapshot) {
        const auto before = previous->find(id);
        if (before == previous->end()) {
            motion.entering_cards.insert_or_assign(id,
                                                   SpringValue::from_to(SPRING_BOUNCY, 0.0f, 1.0f));
        } else if (before->second.in_extension != card.in_extension) {
            // A move takes over from an entry still running. Moving back before the spring ends
            // starts it again from 0 with the new list.
            motion.entering_cards.erase(id);
            motion.moved_cards.insert_or_assign(
                id, MovedCard{.spring = SpringValue::from_to(SPRING_SMOOTH, 0.0f, 1.0f),
                              .in_extension = card.in_extension});
        }
    }
    // The old snapshot is a local that is thrown away afterwards, so its records can be moved into
    // the leaving cards.
    for (auto& [id, card] : *previous) {
        if (!motion.library_snapshot->contains(id)) {
            motion.entering_cards.erase(id);
            motion.leaving_cards.push_back(
                LeavingCard{.record = std::move(card.record),
                            .spring = SpringValue::from_to(SPRING_STANDARD, 1.0f, 0.0f),
                            .in_extension = card.in_extension});
        }
    }
}

// Sends the previous effect's tag away and brings in the new one's. It reads the previous effect
// from wobble_id, so it must run before sync_playing overwrites that.
void move_live_tags(MotionState& motion, const core::CoreState& core,
                    const std::optional<std::string>& playing) {
    if (motion.wobble_id) {
        LiveTag leaving;
        float fade_from = 1.0f;
        float pop_from = 1.0f;
        // A tag still arriving turns round where it is: at a fade of 0.4 it leaves from 0.4 to 0.
        // With no entry it was at rest, so it leaves from 1.
        if (auto old = motion.live_tags.extract(*motion.wobble_id)) {
            leaving.text = std::move(old.mapped().text);
            fade_from = old.mapped().fade.position;
            // A spring may swing past its target, so the clamp keeps the new pop from starting
            // below 0.
            pop_from = std::max(old.mapped().pop.position, 0.0f);
        } else {
            // The cache was filled for this same effect at the end of the previous sync; the core
            // may have no text for it now that it has stopped.
            leaving.text = motion.live_tag_cache.value_or(kLiveText);
        }
        leaving.fade = SpringValue::from_to(SPRING_STANDARD, fade_from, 0.0f);
        leaving.pop = SpringValue::from_to(SPRING_STANDARD, pop_from, 0.0f);
        motion.live_tags.insert_or_assign(*motion.wobble_id, std::move(leaving));
    }
    if (playing) {
        // A tag that was still leaving comes back from where it is.
        float fade_from = 0.0f;
        float pop_from = 0.0f;
        if (auto old = motion.live_tags.extract(*playing)) {
            fade_from = old.mapped().fade.position;
            pop_from = std::max(old.mapped().pop.position, 0.0f);
        }
        motion.live_tags.insert_or_assign(
            *playing, LiveTag{.text = detail::live_tag_text(core, *playing).value_or(kLiveText),
                              .fade = SpringValue::from_to(SPRING_STANDARD, fade_from, 1.0f),
                              .pop = SpringValue::from_to(SPRING_BOUNCY, pop_from, 1.0f)});
    }
    // An effect started and stopped before any frame leaves from 0 to 0, which is already at rest,
    // so its tag goes at once.
    std::erase_if(motion.live_tags, [](const auto& entry) { return both_settled(entry.second); });
}

// Acts only when the playing effect changes. The offset, the settle-back and the tags all need the
// previous effect, so wobble_id is replaced last.
void sync_playing(MotionState& motion, const core::CoreState& core) {
    const std::optional<std::string> playing = detail::playing_effect(core);
    if (playing == motion.wobble_id) {
        return;
    }
    // Taken while wobble_started_at still belongs to the old effect. One stopped before its first
    // frame has an offset of 0 and needs no settle-back.
    const float offset = motion.wobble_id ? motion_wobble_offset(motion, *motion.wobble_id) : 0.0f;
    if (motion.wobble_id && !motion.reduce_motion && std::fabs(offset) > kNoOffsetDeg) {
        motion.settle_id = motion.wobble_id;
        motion.settle = SpringValue::from_to(SPRING_STANDARD, offset, 0.0f);
    } else {
        // A settle-back still running for an earlier effect is cut off.
        motion.settle_id.reset();
    }

    // The pop runs when playback stops as well, but then on the standard spring instead of the
    // bouncy one.
    motion.now_playing_pop =
        SpringValue::from_to(playing ? SPRING_BOUNCY : SPRING_STANDARD, 0.0f, 1.0f);
    if (motion.reduce_motion) {
        motion.now_playing_pop.position = 1.0f;
        motion.now_playing_pop.snap = true;
    }

    if (motion.reduce_motion) {
        motion.live_tags.clear();
    } else {
        move_live_tags(motion, core, playing);
    }

    motion.wobble_id = playing;
    // The next tick sets a new start time, so the new mascot begins its rocking from the upright
    // angle.
    motion.wobble_started_at.reset();
}

double seconds_between(Instant from, Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

bool card_in_extension(const api::VoiceEffectDto& record) {
    return record.in_extension.value_or(true);
}

float motion_wobble_offset(const MotionState& motion, std::string_view id) {
    if (motion.wobble_id == id) {
        if (!motion.wobble_started_at) {
            return 0.0f;
        }
        const auto t_s =
            static_cast<float>(seconds_between(*motion.wobble_started_at, motion.wobble_now));
        // One period is a full sine turn: 150 ms gives +8 degrees, 300 ms about 0 and 450 ms -8.
        return std::sin(t_s * 1000.0f * 2.0f * std::numbers::pi_v<float> / kWobblePeriodMs) *
               kWobbleAmplitudeDeg;
    }
    if (motion.settle_id == id) {
        return motion.settle.position;
    }
    return 0.0f;
}

std::vector<LeavingCardView> clone_effect_cards(const MotionState& motion) {
    std::vector<LeavingCardView> views;
    views.reserve(motion.leaving_cards.size());
    for (const LeavingCard& card : motion.leaving_cards) {
        // The record is copied, so the views stay valid after a later tick drops the card.
        views.push_back(LeavingCardView{.record = card.record,
                                        .progress = card.spring.position,
                                        .in_extension = card.in_extension});
    }
    return views;
}

namespace detail {

void sync_cards(MotionState& motion, const core::CoreState& core) {
    sync_library(motion, core);
    sync_playing(motion, core);
    // Refreshed last, because sync_playing still needs the previous effect's text. It is renewed
    // on every sync, so a label that changes during playback is the one shown when the tag leaves.
    motion.live_tag_cache =
        motion.wobble_id ? live_tag_text(core, *motion.wobble_id) : std::nullopt;
}

// Springs are advanced before the finished ones are erased, so a card that comes to rest in this
// frame is dropped in this frame.
void tick_cards(MotionState& motion, Instant now) {
    for (auto& [id, spring] : motion.entering_cards) {
        spring.advance(now);
    }
    std::erase_if(motion.entering_cards,
                  [](const auto& entry) { return entry.second.is_settled(); });
    for (auto& [id, card] : motion.moved_cards) {
        card.spring.advance(now);
    }
    std::erase_if(motion.moved_cards,
                  [](const auto& entry) { return entry.second.spring.is_settled(); });
    for (LeavingCard& card : motion.leaving_cards) {
        card.spring.advance(now);
    }
    std::erase_if(motion.leaving_cards,
                  [](const LeavingCard& card) { return card.spring.is_settled(); });

    // Under reduced motion no start time is set here, and without one motion_wobble_offset returns
    // 0.
    if (motion.wobble_id && !motion.reduce_motion) {
        if (!motion.wobble_started_at) {
            // The sync has no clock, so the wobble counts its time from the first frame after it.
            motion.wobble_started_at = now;
        }
        // A frame instant earlier than the start would give a negative time; it is held at the
        // start instead.
        motion.wobble_now = std::max(*motion.wobble_started_at, now);
    }

    if (motion.settle_id) {
        motion.settle.advance(now);
        if (motion.settle.is_settled()) {
            // Clearing the id is enough, since the settle spring is read only for a matching id.
            motion.settle_id.reset();
        }
    }

    for (auto& [id, tag] : motion.live_tags) {
        tag.fade.advance(now);
        tag.pop.advance(now);
    }
    std::erase_if(motion.live_tags, [](const auto& entry) { return both_settled(entry.second); });
}

}  // namespace detail

}  // namespace qm::motion
