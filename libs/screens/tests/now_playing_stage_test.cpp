/*
 * Builds the now-playing stage from a core state and a motion state, draws it in a simulator and
 * checks its texts, its countdown and its Stop button. Each test starts from the same two-effect
 * library, adds its own playback to the builder and only then creates the stage. What is playing
 * decides between the idle view, an untimed view and a timed view that credits the viewer. Clicks
 * are judged by the card actions they publish, since nothing here applies those actions to the
 * core. The last test checks the scale function alone, without a stage.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/screens/effects/now_playing_stage.hpp>

#include "effects_fixture.hpp"

namespace qm::screens {
namespace {

using testing::activate;
using testing::card_actions;
using testing::CoreBuilder;
using testing::effect;
using testing::MotionBuilder;
using ui::testing::by_id;
using ui::testing::by_text;
using Sim = ui::testing::Simulator<EffectsMessage>;

// The fonts are registered before the stage is built, so its text is measured with the embedded
// fonts and not with whatever the machine offers.
Sim stage_sim(const core::CoreState& core, const motion::MotionState& motion, bool narrow = false) {
    ds::register_embedded_fonts();
    return Sim(now_playing_stage(core, motion, narrow), {.window = {1000, 140}});
}

// One effect has a sku and the other has none, which is the difference behind the "cheered" and
// "voted for free" texts. The builder is returned by value, so a test can change its copy without
// affecting another.
CoreBuilder with_boss() {
    CoreBuilder core;
    core.signed_in().library(
        {effect({.id = "fx", .type = "giant", .title = "Boss", .sku = "larkmoss_voiceChange_50"}),
         effect({.id = "free", .type = "robot", .title = "Free bot"})});
    return core;
}

TEST(NowPlayingStage, IdleSaysJustYouWithoutStop) {
    Sim sim = stage_sim(with_boss().get(), MotionBuilder().get());
    EXPECT_TRUE(sim.exists(by_id("a11y:Now playing")));
    EXPECT_TRUE(sim.exists(by_text("Just you")));
    EXPECT_TRUE(sim.exists(by_text("Your real voice is on air. Hit Play or let chat pick")));
    EXPECT_FALSE(sim.exists(by_id("a11y:Activate Dry Mic")));
}

TEST(NowPlayingStage, AnActiveEffectMissingFromTheLibraryShowsIdle) {
    CoreBuilder core = with_boss();
    // The id matches neither library entry, so there is no title or type to show and the stage
    // falls back to idle.
    core.playing("removed");
    Sim sim = stage_sim(core.get(), MotionBuilder().get());
    EXPECT_TRUE(sim.exists(by_text("Just you")));
}

TEST(NowPlayingStage, TimedPlayCountsDownWithTheVoter) {
    CoreBuilder core = with_boss();
    // The third argument is the share of the time already gone: 10% of 65,000 ms leaves 58,500 ms,
    // while the total still reads 1:05.
    core.chat_pick("fx", 65'000, 0.1f, "night_owl");
    Sim sim = stage_sim(core.get(), MotionBuilder().get());
    EXPECT_TRUE(sim.exists(by_text("ON AIR")));
    EXPECT_TRUE(sim.exists(by_text("GIANT")));
    EXPECT_TRUE(sim.exists(by_text("Boss")));
    EXPECT_TRUE(sim.exists(by_text("0:59"))) << "58,500 ms left, rounded up";
    EXPECT_TRUE(sim.exists(by_text("left of 1:05")));
    EXPECT_TRUE(sim.exists(by_id("a11y:Time left on Boss")));
    EXPECT_TRUE(sim.exists(by_id("a11y:Buyer night_owl")));
    EXPECT_TRUE(sim.exists(by_text("cheered 50 Bits")));
    EXPECT_TRUE(sim.exists(by_id("a11y:Sound lines")));
}

TEST(NowPlayingStage, AFreeEffectWasVotedForFree) {
    CoreBuilder core = with_boss();
    core.chat_pick("free", 30'000, 0.5f, "night_owl");
    Sim sim = stage_sim(core.get(), MotionBuilder().get());
    EXPECT_TRUE(sim.exists(by_text("voted for free")));
    EXPECT_FALSE(sim.exists(by_text("cheered 50 Bits")));
}

TEST(NowPlayingStage, UntimedPlayHasNoCountdownNorVoter) {
    CoreBuilder core = with_boss();
    core.playing("fx");
    Sim sim = stage_sim(core.get(), MotionBuilder().get());
    EXPECT_TRUE(sim.exists(by_text("Boss")));
    EXPECT_FALSE(sim.exists(by_id("a11y:Time left on Boss")));
    EXPECT_FALSE(sim.exists(by_text("voted for free")));
    ASSERT_TRUE(sim.click(by_id("a11y:Activate Dry Mic")));
    // An empty activation means the dry microphone, so Stop needs no action type of its own.
    EXPECT_EQ(card_actions(sim), std::vector<core::EffectCardAction>{activate({})})
        << "Stop switches back to the dry microphone";
}

TEST(NowPlayingStage, StopIsDisabledWhileVotingOrTheChannelDecides) {
    struct Case {
        const char* what;
        CoreBuilder core;
        bool disabled;
    };
    std::vector<Case> cases;
    {
        CoreBuilder c = with_boss();
        c.chat_pick("fx", 30'000, 0.5f).voting(true);
        cases.push_back({"viewer voting on", std::move(c), true});
    }
    {
        CoreBuilder c = with_boss();
        c.playing("fx").channel_loading();
        cases.push_back({"channel loading", std::move(c), true});
    }
    {
        CoreBuilder c = with_boss();
        c.playing("fx").voting(false);
        cases.push_back({"voting off", std::move(c), false});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sim sim = stage_sim(c.core.get(), MotionBuilder().get());
        EXPECT_EQ(sim.exists(by_id("a11y:Why Stop is disabled")), c.disabled);
        // The click must land even when Stop is disabled: the button stays in place under the same
        // id and only its action is withheld. The empty list of actions is therefore what proves
        // it disabled.
        ASSERT_TRUE(sim.click(by_id("a11y:Activate Dry Mic")));
        EXPECT_EQ(card_actions(sim).empty(), c.disabled);
    }
}

TEST(NowPlayingStage, PopsFrom92PercentWithTheStageSpring) {
    // The scale runs from 0.92 to 1 as the position goes from 0 to 1, so 0.5 gives 0.92 + 0.5 *
    // 0.08 = 0.96. A spring can overshoot, so positions beyond either end are held there: 1.4 does
    // not enlarge the stage past full size. NaN gives the starting scale.
    for (const auto& [position, scale] :
         std::vector<std::pair<float, float>>{{0.0f, 0.92f},
                                              {0.5f, 0.96f},
                                              {1.0f, 1.0f},
                                              {1.4f, 1.0f},
                                              {-1.0f, 0.92f},
                                              {std::nanf(""), 0.92f}}) {
        EXPECT_FLOAT_EQ(stage_scale(position), scale) << position;
    }
}

}  // namespace
}  // namespace qm::screens
