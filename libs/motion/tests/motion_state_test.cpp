// The dialogs, the drawer, the toast, the microphone meter, reduce motion and the frame need.
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/motion/motion_state.hpp>

#include "motion_fixture.hpp"

namespace {

using namespace qm::motion;
using namespace qm::motion::testing;
using qm::ui::motion::SPRING_SMOOTH;
using qm::ui::motion::SPRING_STANDARD;

// Drives a MotionState without a real clock: a test edits a plain CoreState, calls sync to pass
// the change on to the springs, then calls tick with made-up instants to move them. The toast text
// takes another way in, through set_toast_key. A baseline sync usually goes before the change
// under test, because the first sync shows what is already there at rest. Finished springs are
// compared exactly, not within a tolerance, since settling puts the position on the target, zeroes
// the velocity and clears the stored instant.
bool at_rest_on_one(const SpringValue& spring) {
    return spring.position == 1.0f && spring.target == 1.0f && spring.velocity == 0.0f &&
           !spring.last.has_value();
}

TEST(MotionState, AFreshStateAndItsFirstSyncAskForNoFrames) {
    MotionState motion;
    EXPECT_FALSE(motion.is_animating());
    EXPECT_TRUE(at_rest_on_one(motion.drawer));
    EXPECT_EQ(motion.now_playing_pop.spring, qm::ui::motion::SPRING_BOUNCY);

    // The effect and the missing input device are both present before the first sync, so neither
    // counts as a change and nothing pops in.
    qm::core::CoreState core;
    sign_in(core, {effect("a", 0)});
    core.missing_device_roles = {qm::domain::DeviceRole::Input};
    motion.sync(core);
    motion.set_toast_key(std::nullopt);
    EXPECT_FALSE(motion.is_animating());
    ASSERT_TRUE(motion.mic_meter.has_value());
    EXPECT_EQ(motion.mic_meter->position, -60.0f);  // the core starts at −∞ dB
}

// The drawer slides in when it opens and keeps its snapshot while it slides out.
TEST(MotionState, TheDrawerSlidesInAndKeepsWhatItShowsWhileClosing) {
    qm::core::CoreState core;
    sign_in(core, {effect("a", 0)});
    MotionState motion;
    motion.sync(core);

    // The drawer needs both fields to name the same effect; the last step of this test sets them
    // apart and gets no snapshot.
    core.editing = draft("a");
    core.drawer = qm::core::Drawer{.effect_id = "a"};
    motion.sync(core);
    ASSERT_TRUE(motion.drawer_snapshot.has_value());
    EXPECT_EQ(motion.drawer_snapshot->record, effect("a", 0));
    EXPECT_EQ(motion.drawer.spring, SPRING_SMOOTH);
    // sync only prepares the spring at 0; the position first moves in tick.
    EXPECT_EQ(motion.drawer.position, 0.0f);
    Instant now = run_until_idle(motion, at_ms(0));
    EXPECT_TRUE(at_rest_on_one(motion.drawer));

    core.editing.reset();
    core.drawer.reset();
    motion.sync(core);
    EXPECT_TRUE(motion.drawer_closing);
    // Closing swaps the spring as well as the target: SPRING_SMOOTH on the way in, SPRING_STANDARD
    // on the way out.
    EXPECT_EQ(motion.drawer.spring, SPRING_STANDARD);
    EXPECT_EQ(motion.drawer.target, 0.0f);
    ASSERT_TRUE(motion.drawer_snapshot.has_value());
    // The loop waits on the closing flag and not on is_animating, so it ends on the very tick that
    // must also drop the snapshot.
    now = run_frames(motion, now, [&] { return motion.drawer_closing; });
    EXPECT_FALSE(motion.drawer_snapshot.has_value());
    // The finished close ran towards 0, yet the spring is then reset to rest on 1, the same value
    // a fresh state has.
    EXPECT_TRUE(at_rest_on_one(motion.drawer));
    EXPECT_FALSE(motion.is_animating());

    // Editing an effect whose drawer is not the one open shows no drawer.
    core.editing = draft("a");
    core.drawer = qm::core::Drawer{.effect_id = "b"};
    motion.sync(core);
    EXPECT_FALSE(motion.drawer_snapshot.has_value());
}

// The presence rule on the remove-effect dialog: each row closes the open dialog in one way.
TEST(MotionState, TheRemoveDialogClosesAnimatedOnlyOnTheSamePage) {
    struct Case {
        const char* name;
        bool change_page;
        bool sign_out;
        bool reduce_motion;
        bool closing_after;  // false: dropped at once
    };
    for (const Case c : {Case{"same page", false, false, false, true},
                         Case{"page changed", true, false, false, false},
                         Case{"signed out", false, true, false, false},
                         Case{"reduce motion", false, false, true, false}}) {
        // Names the row in a failure message, since the four rows share the same expectations
        // below.
        SCOPED_TRACE(c.name);
        qm::core::CoreState core;
        sign_in(core, {effect("a", 0)});
        MotionState motion;
        motion.sync(core);
        core.pending_removal = "a";
        motion.sync(core);
        EXPECT_EQ(motion.removal_dialog_id, "a");
        EXPECT_EQ(motion.removal_dialog.position, 0.0f);
        const Instant now = run_until_idle(motion, at_ms(0));

        // Every row clears the pending removal; what differs is what else changes before the same
        // sync, and that decides between an animated close and an immediate drop.
        core.pending_removal.reset();
        if (c.change_page) {
            core.page = qm::core::Page::Settings;
        }
        if (c.sign_out) {
            core.auth = qm::core::auth::SignedOut{};
        }
        core.settings.reduce_motion = c.reduce_motion;
        motion.sync(core);
        EXPECT_EQ(motion.removal_dialog_closing, c.closing_after);
        // The id outlives the request only while the dialog is closing, so that the closing dialog
        // still knows which effect it shows.
        EXPECT_EQ(motion.removal_dialog_id.has_value(), c.closing_after);
        if (c.closing_after) {
            EXPECT_EQ(motion.removal_dialog.target, 0.0f);
            run_frames(motion, now, [&] { return motion.removal_dialog_closing; });
            EXPECT_FALSE(motion.removal_dialog_id.has_value());
        }
        // Holds for both ways out: a dropped dialog resets its spring at once, an animated one
        // when its collapse settles.
        EXPECT_TRUE(at_rest_on_one(motion.removal_dialog));
    }
}

TEST(MotionState, AReopenWhileClosingTurnsTheSameSpringBack) {
    qm::core::CoreState core;
    sign_in(core, {effect("a", 0)});
    MotionState motion;
    motion.sync(core);
    core.pending_removal = "a";
    motion.sync(core);
    Instant now = run_until_idle(motion, at_ms(0));
    core.pending_removal.reset();
    motion.sync(core);
    // Two ticks are needed: the first advance of a resting spring only starts its clock, the
    // second moves it by 16 ms.
    motion.tick(now += kFrame);
    motion.tick(now += kFrame);
    // A copy, so the values from before the reopening sync stay available for the comparisons
    // below.
    const SpringValue closing = motion.removal_dialog;
    ASSERT_LT(closing.position, 1.0f);

    core.pending_removal = "a";
    motion.sync(core);
    EXPECT_FALSE(motion.removal_dialog_closing);
    // Position and velocity carry over and only the target flips from 0 to 1, so the dialog turns
    // round without a jump.
    EXPECT_EQ(motion.removal_dialog.position, closing.position);
    EXPECT_EQ(motion.removal_dialog.velocity, closing.velocity);
    EXPECT_EQ(motion.removal_dialog.target, 1.0f);
}

TEST(MotionState, ADismissedUpdateClosesItsPromptAndDoesNotReopen) {
    qm::core::CoreState core;
    sign_in(core);
    MotionState motion;
    motion.sync(core);
    core.updater.state = qm::core::updater_state::Available{.info = update("3.1.0")};
    motion.sync(core);
    EXPECT_EQ(motion.update_prompt_version, "3.1.0");
    EXPECT_EQ(motion.update_prompt.position, 0.0f);
    Instant now = run_until_idle(motion, at_ms(0));

    // Downloading still carries the version: the prompt stays as it is.
    core.updater.state = qm::core::updater_state::Downloading{
        .info = update("3.1.0"), .downloaded = 0, .total = std::nullopt};
    motion.sync(core);
    EXPECT_FALSE(motion.is_animating());

    // The updater state still carries 3.1.0; it is the matching dismissed version alone that
    // closes the prompt.
    core.updater.dismissed_version = "3.1.0";
    motion.sync(core);
    EXPECT_TRUE(motion.update_prompt_closing);
    EXPECT_EQ(motion.update_prompt_version, "3.1.0");
    now = run_until_idle(motion, now);
    EXPECT_FALSE(motion.update_prompt_version.has_value());
    // The core has not changed since the close, so this sync would open the prompt again if the
    // dismissed version were not still compared.
    motion.sync(core);
    EXPECT_FALSE(motion.update_prompt_version.has_value());
    EXPECT_FALSE(motion.is_animating());
}

TEST(MotionState, TheMeterFollowsTheLevelOverDampedAndSettlesWithinATwentiethOfADecibel) {
    qm::core::CoreState core;
    sign_in(core);
    MotionState motion;
    // NaN, positive infinity and a level below the scale share one result, the floor of −60 dB.
    // Infinity in particular must not land at the loud end.
    for (const float level : {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), -90.0f}) {
        core.mic_level_db = level;
        motion.sync(core);
        EXPECT_EQ(motion.mic_meter->target, -60.0f) << level;
    }
    EXPECT_EQ(motion.mic_meter->tolerance, 0.05f);

    core.mic_level_db = -20.0f;
    motion.sync(core);
    EXPECT_EQ(motion.mic_meter->spring, SPRING_SMOOTH);
    EXPECT_EQ(motion.mic_meter->position, -60.0f);
    // The peak is recorded inside the loop condition, which run_frames evaluates before each tick
    // and once more after the last one, so the settled position is included too.
    float highest = -60.0f;
    run_frames(motion, at_ms(0), [&] {
        highest = std::max(highest, motion.mic_meter->position);
        return motion.is_animating();
    });
    EXPECT_LE(highest, -20.0f);  // no overshoot
    // The spring stops once it is within its tolerance of 0.05 and then takes the target itself,
    // which is why −20 can be compared exactly.
    EXPECT_EQ(motion.mic_meter->position, -20.0f);

    // Under reduce motion the meter shows the level at once.
    core.settings.reduce_motion = true;
    core.mic_level_db = -35.0f;
    motion.sync(core);
    EXPECT_EQ(motion.mic_meter->position, -35.0f);
    EXPECT_FALSE(motion.is_animating());
}

TEST(MotionState, TheToastPopsOncePerTextAndTheReplacedOneShrinksAway) {
    MotionState motion;
    motion.set_toast_key("Saved");
    // The pop starts oversized and shrinks: from 1.25 down to 1.
    EXPECT_EQ(motion.toast.position, 1.25f);
    EXPECT_EQ(motion.toast.target, 1.0f);
    motion.tick(at_ms(0));
    // The tick at 0 ms starts the clock and this one moves the spring by 32 ms, which leaves the
    // toast partway through its pop.
    motion.tick(at_ms(32));
    const SpringValue popping = motion.toast;

    motion.set_toast_key("Saved");  // the same text again: not restarted
    EXPECT_EQ(motion.toast.position, popping.position);
    EXPECT_FALSE(motion.leaving_toast_key.has_value());

    motion.set_toast_key("Failed");
    EXPECT_EQ(motion.leaving_toast_key, "Saved");
    // The replaced toast hands its current position to the leaving spring and shrinks from there
    // to 0, while the new text starts its own pop from 1.25.
    EXPECT_EQ(motion.leaving_toast.position, popping.position);
    EXPECT_EQ(motion.leaving_toast.target, 0.0f);
    EXPECT_EQ(motion.toast.position, 1.25f);

    run_until_idle(motion, at_ms(32));
    EXPECT_FALSE(motion.leaving_toast_key.has_value());
    EXPECT_TRUE(at_rest_on_one(motion.toast));

    // Dismissed under reduce motion: gone at once, nothing pops.
    qm::core::CoreState core;
    core.settings.reduce_motion = true;
    // set_toast_key takes no core, so the reduce motion setting has to reach the motion state
    // through a sync before the calls below.
    motion.sync(core);
    motion.set_toast_key(std::nullopt);
    motion.set_toast_key("Again");
    EXPECT_FALSE(motion.leaving_toast_key.has_value());
    EXPECT_TRUE(at_rest_on_one(motion.toast));
    EXPECT_FALSE(motion.is_animating());
}

TEST(MotionState, TurningReduceMotionOnLandsEverySpringAndDropsWhatCloses) {
    qm::core::CoreState core;
    sign_in(core, {effect("a", 0)});
    MotionState motion;
    motion.sync(core);
    core.pending_removal = "a";
    motion.sync(core);
    const Instant now = run_until_idle(motion, at_ms(0));
    // From here several things are set in motion together: the dialog closes, a second effect
    // joins the library, the meter heads for −10 dB and a toast pops.
    core.pending_removal.reset();
    core.library->push_back(effect("b", 1));
    core.mic_level_db = -10.0f;
    motion.sync(core);
    motion.set_toast_key("Hello");
    motion.tick(now + kFrame);
    ASSERT_TRUE(motion.removal_dialog_closing);
    ASSERT_TRUE(motion.is_animating());

    core.settings.reduce_motion = true;
    // No tick follows this sync, so the sync itself has to land the springs and drop the closing
    // dialog.
    motion.sync(core);
    EXPECT_FALSE(motion.removal_dialog_id.has_value());
    EXPECT_TRUE(motion.entering_cards.empty());
    EXPECT_EQ(motion.toast.position, 1.0f);
    EXPECT_EQ(motion.mic_meter->position, -10.0f);
    EXPECT_FALSE(motion.is_animating());

    // A dialog opened under reduce motion is open at once.
    core.pending_removal = "a";
    motion.sync(core);
    EXPECT_EQ(motion.removal_dialog.position, 1.0f);
    // The opened spring is marked to snap, so it stands at 1 without needing a frame.
    EXPECT_TRUE(motion.removal_dialog.snap);
    EXPECT_FALSE(motion.is_animating());
}

}  // namespace
