// Cards entering, moving and leaving; the playing mascot's wobble and settle-back; the stage pop
// and the LIVE tags. Frames are synthetic instants 16 ms apart.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/motion/card_motion.hpp>
#include <quillmarsh/motion/motion_state.hpp>

#include "core_reads.hpp"
#include "motion_fixture.hpp"

namespace {

using namespace qm::motion;
using namespace qm::motion::testing;
using qm::ui::motion::SPRING_BOUNCY;
using qm::ui::motion::SPRING_SMOOTH;
using qm::ui::motion::SPRING_STANDARD;

// A viewers' pick of `id` playing, its play countdown at `progress` of `duration_ms`.
void play_pick(qm::core::CoreState& core, const std::string& id, std::int64_t duration_ms,
               float progress) {
    // Both the selection and the pick have to name the effect: live_tag_text gives no tag without
    // the first and a plain LIVE without the second.
    core.playback.selected = id;
    core.playback.chat_pick = qm::core::ChatPick{.vote_id = "vote-" + id, .effect = id};
    // The text depends only on duration_ms and progress; ends_at_ms plays no part in it.
    core.countdowns.by_effect[id].first = qm::domain::Countdown{
        .ends_at_ms = 1000000, .duration_ms = duration_ms, .progress = progress};
}

TEST(LibraryCards, FirstLibraryIsShownAsItIsAndANewEffectEntersWithABounce) {
    qm::core::CoreState core;
    sign_in(core, {effect("a", 0), effect("b", 1)});
    MotionState motion;
    // The first sync only records the library as the starting point. An effect counts as new when
    // a later sync finds it missing from that record.
    motion.sync(core);
    EXPECT_TRUE(motion.entering_cards.empty());
    EXPECT_FALSE(motion.is_animating());

    core.library->push_back(effect("c", 2));
    motion.sync(core);
    ASSERT_EQ(motion.entering_cards.size(), 1u);
    // This reference is good only while the card stays in the map, so the frame loop below looks
    // the card up again each time.
    const SpringValue& entering = motion.entering_cards.at("c");
    EXPECT_EQ(entering.spring, SPRING_BOUNCY);
    EXPECT_EQ(entering.position, 0.0f);
    EXPECT_EQ(entering.target, 1.0f);
    EXPECT_FALSE(entering.last.has_value());

    float highest = 0.0f;
    // The callback keeps the frames going while the card is in the map and records how far its
    // spring reaches.
    const Instant end = run_frames(motion, at_ms(0), [&] {
        if (motion.entering_cards.contains("c")) {
            highest = std::max(highest, motion.entering_cards.at("c").position);
            return true;
        }
        return false;
    });
    EXPECT_GT(highest, 1.0f);  // the card overshoots its full size before it rests
    EXPECT_LT(end, at_ms(2000));
    EXPECT_FALSE(motion.is_animating());
}

TEST(LibraryCards, ARemovedEffectLeavesWithItsLastRecordUntilItsSpringSettles) {
    qm::core::CoreState core;
    sign_in(core, {effect("a", 0), effect("b", 1, true)});
    MotionState motion;
    motion.sync(core);
    core.library->erase(core.library->begin() + 1);
    motion.sync(core);

    ASSERT_EQ(motion.leaving_cards.size(), 1u);
    EXPECT_EQ(motion.leaving_cards[0].spring.spring, SPRING_STANDARD);
    // The library no longer holds b, so this view can only come from the record kept with the
    // leaving card.
    EXPECT_EQ(clone_effect_cards(motion),
              (std::vector<LeavingCardView>{
                  {.record = effect("b", 1, true), .progress = 1.0f, .in_extension = true}}));

    // The tick on which the spring settles removes the card, and not one before.
    Instant now = at_ms(0);
    motion.tick(now);
    while (!motion.leaving_cards.empty()) {
        // The spring is copied before the tick, because the tick may remove the card. Advancing
        // the copy to the same instant shows independently whether this was the settling tick.
        const SpringValue before = motion.leaving_cards[0].spring;
        now += kFrame;
        motion.tick(now);
        SpringValue stepped = before;
        stepped.advance(now);
        EXPECT_EQ(motion.leaving_cards.empty(), stepped.is_settled());
        // Ends the test if the spring never settles, where the loop would otherwise run forever.
        ASSERT_LT(now, at_ms(5000));
    }
    EXPECT_TRUE(clone_effect_cards(motion).empty());
}

TEST(LibraryCards, MovingIntoTheExtensionReplacesTheEnteringSpring) {
    qm::core::CoreState core;
    sign_in(core, {effect("a", 0)});
    MotionState motion;
    motion.sync(core);
    core.library->push_back(effect("b", 1, false));
    motion.sync(core);
    ASSERT_TRUE(motion.entering_cards.contains("b"));

    // The flag changes while the card is still entering. The card must not be in both maps, so the
    // move takes over and starts from 0.
    core.library->back().in_extension = true;
    motion.sync(core);
    EXPECT_FALSE(motion.entering_cards.contains("b"));
    ASSERT_TRUE(motion.moved_cards.contains("b"));
    EXPECT_TRUE(motion.moved_cards.at("b").in_extension);
    EXPECT_EQ(motion.moved_cards.at("b").spring.spring, SPRING_SMOOTH);
    EXPECT_EQ(motion.moved_cards.at("b").spring.position, 0.0f);

    // An absent flag counts as in the extension: no move for a card going from true to absent.
    core.library->back().in_extension = std::nullopt;
    // Removes the earlier move, so that an entry found after the next sync could only come from
    // the change to an absent flag.
    motion.moved_cards.clear();
    motion.sync(core);
    EXPECT_TRUE(motion.moved_cards.empty());
}

TEST(LibraryCards, NoLibraryOrReduceMotionMeansNoCardSprings) {
    qm::core::CoreState core;
    sign_in(core, {effect("a", 0)});
    MotionState motion;
    motion.sync(core);
    core.library->push_back(effect("b", 1));
    motion.sync(core);
    ASSERT_FALSE(motion.entering_cards.empty());

    // Losing the library also drops the snapshot, so the next library is again a starting point
    // and not a list of new effects.
    core.library.reset();
    motion.sync(core);
    EXPECT_FALSE(motion.library_snapshot.has_value());
    EXPECT_TRUE(motion.entering_cards.empty());

    core.library = {effect("a", 0)};
    core.settings.reduce_motion = true;
    motion.sync(core);
    // One sync now sees both an added and a removed effect, which without reduce motion would
    // start an entering and a leaving card.
    core.library->push_back(effect("c", 1));
    core.library->erase(core.library->begin());
    motion.sync(core);
    EXPECT_TRUE(motion.entering_cards.empty());
    EXPECT_TRUE(motion.leaving_cards.empty());
    EXPECT_FALSE(motion.is_animating());
}

// The wobble: sin(t · 2π / 600 ms) · 8°, from the first frame after the effect started.
TEST(PlayingEffect, TheMascotWobblesEightDegreesWithA600MsPeriod) {
    qm::core::CoreState core;
    sign_in(core, {effect("a", 0)});
    MotionState motion;
    motion.sync(core);
    core.playback.selected = "a";
    motion.sync(core);
    EXPECT_EQ(motion_wobble_offset(motion, "a"), 0.0f);  // the clock has not started

    // The first tick after the selection starts the wobble clock, so the times below count from
    // 1000 ms.
    motion.tick(at_ms(1000));
    struct Case {
        std::int64_t after_ms;
        float offset_deg;
    };
    // 150 ms is a quarter of the period, where the sine is 1 and the offset 8°. 75 ms is an eighth
    // and gives 8 · √0.5, about 5.66°. That case comes after 600 ms, so it also shows that the
    // offset follows the given instant even when time steps back, as long as it stays after the
    // start.
    for (const Case c : {Case{0, 0.0f}, Case{150, 8.0f}, Case{300, 0.0f}, Case{450, -8.0f},
                         Case{600, 0.0f}, Case{75, 8.0f * std::sqrt(0.5f)}}) {
        motion.tick(at_ms(1000 + c.after_ms));
        EXPECT_NEAR(motion_wobble_offset(motion, "a"), c.offset_deg, 1e-4) << c.after_ms << " ms";
    }
    EXPECT_EQ(motion_wobble_offset(motion, "other"), 0.0f);
    // A frame instant older than the latest one: the wobble clock never runs backwards past its
    // start.
    motion.tick(at_ms(900));
    EXPECT_EQ(motion.wobble_now, at_ms(1000));
    EXPECT_TRUE(motion.is_animating());
}

TEST(PlayingEffect, StoppingSwingsTheMascotBackAndTheTagLeaves) {
    qm::core::CoreState core;
    sign_in(core, {effect("a", 0)});
    MotionState motion;
    motion.sync(core);
    core.playback.selected = "a";
    motion.sync(core);
    EXPECT_EQ(motion.now_playing_pop.spring, SPRING_BOUNCY);
    EXPECT_EQ(motion.now_playing_pop.position, 0.0f);
    ASSERT_TRUE(motion.live_tags.contains("a"));
    EXPECT_EQ(motion.live_tags.at("a").text, "LIVE");
    EXPECT_EQ(motion.live_tags.at("a").pop.spring, SPRING_BOUNCY);
    EXPECT_EQ(motion.live_tag_cache, "LIVE");

    // The first tick starts the clock and the second reads it 100 ms later, a sixth of the period,
    // where the offset is about 6.9°.
    motion.tick(at_ms(0));
    motion.tick(at_ms(100));
    const float offset = motion_wobble_offset(motion, "a");
    // With the mascot near upright, the settle-back checks below would prove little.
    ASSERT_GT(std::fabs(offset), 1.0f);

    core.playback.selected.reset();
    motion.sync(core);
    EXPECT_EQ(motion.settle_id, "a");
    // The settle-back has to begin at exactly the offset last drawn, or the mascot would jump on
    // the frame it stops.
    EXPECT_EQ(motion.settle.position, offset);
    EXPECT_EQ(motion.settle.target, 0.0f);
    EXPECT_EQ(motion_wobble_offset(motion, "a"), offset);
    // The stage pop runs on stopping as well, with the standard spring in place of the bouncy one
    // used on starting.
    EXPECT_EQ(motion.now_playing_pop.spring, SPRING_STANDARD);
    ASSERT_TRUE(motion.live_tags.contains("a"));
    EXPECT_EQ(motion.live_tags.at("a").fade.target, 0.0f);
    EXPECT_EQ(motion.live_tags.at("a").pop.spring, SPRING_STANDARD);
    // The cache is emptied with the selection. The leaving tag carries its own text from here on.
    EXPECT_FALSE(motion.live_tag_cache.has_value());

    // Everything comes to rest: an idle window draws nothing.
    run_until_idle(motion, at_ms(100));
    EXPECT_FALSE(motion.is_animating());
    EXPECT_FALSE(motion.settle_id.has_value());
    EXPECT_TRUE(motion.live_tags.empty());
    EXPECT_EQ(motion_wobble_offset(motion, "a"), 0.0f);
}

// A tag that comes back before its leaving spring moved is simply shown again, with nothing to
// animate.
TEST(PlayingEffect, ATagReturningAtFullSizeLeavesNoTagEntry) {
    qm::core::CoreState core;
    sign_in(core, {effect("a", 0)});
    MotionState motion;
    motion.sync(core);
    core.playback.selected = "a";
    motion.sync(core);
    // Runs until the tag has finished arriving. live_tags holds only tags that are animating, so
    // an empty map here means the tag is at rest, not that it is gone.
    run_frames(motion, at_ms(0), [&] { return !motion.live_tags.empty(); });
    core.playback.selected.reset();
    // No tick comes between this sync and the next, so the leaving springs have not moved from
    // full size.
    motion.sync(core);
    ASSERT_TRUE(motion.live_tags.contains("a"));
    core.playback.selected = "a";
    motion.sync(core);
    EXPECT_TRUE(motion.live_tags.empty());
}

TEST(PlayingEffect, SwitchingEffectsMovesTheTagsAndCutsAnOlderSettleBack) {
    qm::core::CoreState core;
    sign_in(core, {effect("a", 0), effect("b", 1)});
    MotionState motion;
    motion.sync(core);
    core.playback.selected = "a";
    motion.sync(core);
    motion.tick(at_ms(0));
    motion.tick(at_ms(100));

    // One effect replaces the other in a single sync, so the old mascot settles back while the new
    // one takes over the wobble.
    core.playback.selected = "b";
    motion.sync(core);
    EXPECT_EQ(motion.settle_id, "a");
    EXPECT_EQ(motion.wobble_id, "b");
    EXPECT_EQ(motion.now_playing_pop.spring, SPRING_BOUNCY);
    ASSERT_TRUE(motion.live_tags.contains("a"));
    ASSERT_TRUE(motion.live_tags.contains("b"));
    EXPECT_EQ(motion.live_tags.at("a").fade.target, 0.0f);
    EXPECT_EQ(motion.live_tags.at("b").fade.target, 1.0f);

    // Back to A while its tag still leaves: it returns from where it stands.
    motion.tick(at_ms(116));
    motion.tick(at_ms(132));
    // Read just before the sync, so the equality below shows that returning turns the fade around
    // without a jump.
    const float fade_now = motion.live_tags.at("a").fade.position;
    core.playback.selected = "a";
    motion.sync(core);
    EXPECT_EQ(motion.live_tags.at("a").fade.position, fade_now);
    EXPECT_EQ(motion.live_tags.at("a").fade.target, 1.0f);

    // Stop, then start B while A's settle-back runs: nothing played just before, so no
    // settle-back is left.
    motion.tick(at_ms(150));
    // The wobble of A starts at 150 ms, so at 250 ms the mascot is well away from upright and
    // stopping it does leave a settle-back to cut.
    motion.tick(at_ms(250));
    core.playback.selected.reset();
    motion.sync(core);
    // Makes sure a settle-back is running; otherwise its absence after B starts would prove
    // nothing.
    ASSERT_EQ(motion.settle_id, "a");
    core.playback.selected = "b";
    motion.sync(core);
    EXPECT_FALSE(motion.settle_id.has_value());
}

TEST(PlayingEffect, ReduceMotionKeepsNoTagAnimationAndNoFramesWhilePlaying) {
    qm::core::CoreState core;
    sign_in(core, {effect("a", 0)});
    core.settings.reduce_motion = true;
    MotionState motion;
    motion.sync(core);
    core.playback.selected = "a";
    motion.sync(core);
    EXPECT_TRUE(motion.live_tags.empty());
    EXPECT_TRUE(motion.now_playing_pop.is_settled());
    // The effect is still playing here, so this also covers the wobble, which asks for no frames
    // under reduce motion.
    EXPECT_FALSE(motion.is_animating());
    motion.tick(at_ms(0));
    // 150 ms after the start is the peak of the wobble, so an offset of 0 there shows that it is
    // off and not just passing through its middle.
    motion.tick(at_ms(150));
    EXPECT_EQ(motion_wobble_offset(motion, "a"), 0.0f);

    // Turning reduce motion on while a tag animates empties the tags at once.
    core.settings.reduce_motion = false;
    // The library has no effect b, yet the switch still gives animating tags: they follow the
    // selection and need no library record.
    core.playback.selected = "b";
    motion.sync(core);
    ASSERT_FALSE(motion.live_tags.empty());
    core.settings.reduce_motion = true;
    motion.sync(core);
    EXPECT_TRUE(motion.live_tags.empty());
    EXPECT_FALSE(motion.is_animating());
}

// The LIVE tag's text: the time left of a viewers' pick, rounded up to whole seconds.
TEST(LiveTag, ATimedPickShowsItsTimeLeft) {
    constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t duration_ms;
        float progress;
        const char* text;
    };
    // 2000 ms at 0.25 leaves 1500 ms, shown as 2 seconds. 64001 and 65000 ms both give 65 seconds,
    // and one more millisecond gives 66. Progress outside 0..1 is clamped, while a negative
    // duration and a NaN progress show no time left. The largest duration must saturate: adding
    // 999 to it would wrap, whereas the pinned value gives 9223372036854775 seconds, which is
    // 153722867280912 minutes and 55 seconds.
    for (const Case c :
         {Case{2000, 0.25f, "LIVE 0:02"}, Case{2000, 1.0f, "LIVE 0:00"},
          Case{64001, 0.0f, "LIVE 1:05"}, Case{65000, 0.0f, "LIVE 1:05"},
          Case{65001, 0.0f, "LIVE 1:06"}, Case{600000, -0.5f, "LIVE 10:00"},
          Case{600000, 1.5f, "LIVE 0:00"}, Case{-5000, 0.0f, "LIVE 0:00"},
          Case{2000, std::nanf(""), "LIVE 0:00"}, Case{kHuge, 0.0f, "LIVE 153722867280912:55"}}) {
        qm::core::CoreState core;
        play_pick(core, "a", c.duration_ms, c.progress);
        EXPECT_EQ(qm::motion::detail::live_tag_text(core, "a"), std::optional<std::string>(c.text))
            << c.duration_ms << " ms at " << c.progress;
        // An effect other than the selected one has no tag, whatever the countdown says.
        EXPECT_EQ(qm::motion::detail::live_tag_text(core, "b"), std::nullopt);
    }

    qm::core::CoreState core;
    play_pick(core, "a", 2000, 0.25f);
    core.countdowns.by_effect.clear();  // a pick without a countdown has no time left
    EXPECT_EQ(qm::motion::detail::live_tag_text(core, "a"), "LIVE 0:00");
    core.playback.chat_pick.reset();  // a manual selection plays until it is replaced
    EXPECT_EQ(qm::motion::detail::live_tag_text(core, "a"), "LIVE");
    core.playback.selected.reset();
    EXPECT_EQ(qm::motion::detail::live_tag_text(core, "a"), std::nullopt);
}

// The tag leaving when a pick ends keeps the last time it showed, not a plain "LIVE".
TEST(LiveTag, APickThatEndsLeavesWithItsLastText) {
    qm::core::CoreState core;
    sign_in(core, {effect("a", 0)});
    MotionState motion;
    motion.sync(core);
    play_pick(core, "a", 3000, 0.0f);
    motion.sync(core);
    EXPECT_EQ(motion.live_tags.at("a").text, "LIVE 0:03");
    // Lets the tag finish arriving, so that its entry is gone and only the cache still knows the
    // text.
    const Instant now = run_frames(motion, at_ms(0), [&] { return !motion.live_tags.empty(); });

    // 40 percent of 3000 ms is 1200 ms, which rounds up to 2 seconds.
    core.countdowns.by_effect["a"].first.progress = 0.6f;
    motion.sync(core);
    EXPECT_EQ(motion.live_tag_cache, "LIVE 0:02");
    // A change of the time alone updates the cache and starts no animation.
    EXPECT_TRUE(motion.live_tags.empty());

    // With the selection and the pick both gone the core gives no text at all, so the leaving tag
    // must take its text from the cache as the last sync left it.
    core.playback.selected.reset();
    core.playback.chat_pick.reset();
    motion.sync(core);
    ASSERT_TRUE(motion.live_tags.contains("a"));
    EXPECT_EQ(motion.live_tags.at("a").text, "LIVE 0:02");
    EXPECT_FALSE(motion.live_tag_cache.has_value());
    // Goes on from the instant where the first run ended, so time does not step back.
    run_until_idle(motion, now);
    EXPECT_TRUE(motion.live_tags.empty());
}

}  // namespace
