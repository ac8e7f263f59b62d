/*
 * Checks how the effect registry maps ids to factories, hands out prepared effects and limits the
 * asynchronous ones, and how a parameter list behaves. Probe factories stand in for real effects:
 * they count creations and living effects in shared tallies, and some tests also have them write
 * each call into a list of strings. An id goes to its factory, whose prepared effect comes back
 * bare, or in a wrapper holding one slot of a shared count when the factory is asynchronous; an
 * unregistered id yields a pass-through. The slot must return on failed preparation and on
 * destruction, even after the registry has gone.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/effects/effect_registry.hpp>

#include "async_lane_effect.hpp"
#include "pass_through.hpp"
#include "test_factories.hpp"

namespace qm::effects::test_factories {
namespace {

const audio::ProcessConfig kConfig{128, 48000.0f, 256};

// Member order matters: both tallies are initialised before the constructor body hands them to the
// factories, and the registry, declared last, is destroyed first.
struct Registry {
    Registry() {
        registry.register_factory(std::make_unique<ProbeFactory>(
            ProbeFactoryOptions{.id = "pitch", .fixed_values = {{0, 0.5f}, {2, -3.0f}}}, sync));
        registry.register_factory(std::make_unique<ProbeFactory>(
            ProbeFactoryOptions{.id = "baby", .async = true}, async));
        // Lets a probe effect read the slot count while it is being destroyed. The lambda captures
        // this fixture, so it must be cleared before any effect is allowed to outlive the fixture.
        async->live_async_probe = [this] { return registry.live_async(); };
    }
    std::shared_ptr<Tally> sync = std::make_shared<Tally>();
    std::shared_ptr<Tally> async = std::make_shared<Tally>();
    EffectRegistry registry;
};

TEST(EffectRegistry, AnUnknownIdGivesAPassThroughNamingTheId) {
    Registry r;
    // Near misses on the two registered ids: "Baby" differs only in case and "pitch " only by a
    // trailing space, so the lookup has to be exact, with no folding or trimming.
    for (const std::string id : {"Baby", "", "pitch ", "robot"}) {
        auto created = r.registry.create(id, JsonValue(), kConfig);
        // An unknown id counts as success, not as an error; the caller learns of it from
        // `unknown_kind`.
        ASSERT_TRUE(created) << id;
        EXPECT_NE(dynamic_cast<PassThrough*>(created->effect.get()), nullptr) << id;
        EXPECT_EQ(created->unknown_kind, id);
        EXPECT_FALSE(r.registry.param_values(id, JsonValue())) << id;
    }
    EXPECT_EQ(r.sync->creates + r.async->creates, 0);  // nothing was parsed or prepared
}

TEST(EffectRegistry, PassThroughLeavesEveryBlockAsItCame) {
    PassThrough effect;
    std::vector<float> block{0.5f, -1.0f, 0.0f, 3.25f};
    const std::vector<float> before = block;
    ASSERT_TRUE(effect.prepare({128, 0.0f, 256}));  // even a rate no real effect accepts
    effect.reset();
    effect.set_active(true);
    effect.set_param(0, 99.0f);
    effect.process({0, block.size(), 48000.0f}, block);
    EXPECT_EQ(block, before);
    EXPECT_EQ(effect.latency(), 0u);
    EXPECT_EQ(effect.tail(), 0u);
    EXPECT_EQ(effect.shared_status(), nullptr);
}

TEST(EffectRegistry, AKnownIdGivesThePreparedEffectOfItsFactory) {
    std::vector<std::string> calls;
    EffectRegistry registry;
    auto tally = std::make_shared<Tally>();
    registry.register_factory(
        std::make_unique<ProbeFactory>(ProbeFactoryOptions{.id = "pitch", .calls = &calls}, tally));

    // A rate and callback size unlike `kConfig` show that the caller's own configuration reaches
    // the effect, and the single recorded call shows that `create` prepares it exactly once.
    auto created = registry.create("pitch", JsonValue(), {128, 44100.0f, 512});
    ASSERT_TRUE(created);
    EXPECT_EQ(created->unknown_kind, std::nullopt);
    EXPECT_EQ(dynamic_cast<AsyncLaneEffect*>(created->effect.get()), nullptr);
    EXPECT_EQ(calls, std::vector<std::string>{"prepare 44100"});
    EXPECT_EQ(created->effect->latency(), 7u);
}

TEST(EffectRegistry, AFailedPreparationIsReportedWithItsOwnText) {
    Registry r;
    for (const std::string id : {"pitch", "baby"}) {
        // The probe refuses a rate of 0. For "baby" this fails on the asynchronous path, where a
        // slot must not stay taken.
        auto created = r.registry.create(id, JsonValue(), {128, 0.0f, 256});
        ASSERT_FALSE(created) << id;
        EXPECT_TRUE(std::holds_alternative<EffectCreateError::Prepare>(created.error().kind));
        EXPECT_EQ(created.error().message(), "prepare failed: unsupported sample rate 0 Hz");
    }
    EXPECT_EQ(r.registry.live_async(), 0u);  // the asynchronous slot was given back
    EXPECT_EQ(r.sync->alive + r.async->alive, 0);
}

TEST(EffectRegistry, AtMostTwoAsynchronousEffectsLiveAtOnce) {
    Registry r;
    auto first = r.registry.create("baby", JsonValue(), kConfig);
    auto second = r.registry.create("baby", JsonValue(), kConfig);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(r.registry.live_async(), 2u);
    EXPECT_NE(dynamic_cast<AsyncLaneEffect*>(first->effect.get()), nullptr);

    auto third = r.registry.create("baby", JsonValue(), kConfig);
    ASSERT_FALSE(third);
    EXPECT_TRUE(std::holds_alternative<EffectCreateError::TooManyAsyncLanes>(third.error().kind));
    EXPECT_EQ(third.error().message(), "at most 2 async lanes may exist at once");
    EXPECT_EQ(r.async->creates, 2);  // refused before the factory was asked
    EXPECT_TRUE(r.registry.create("pitch", JsonValue(), kConfig));  // others are not limited

    // The wrapper destroys the host before it frees the slot.
    first->effect.reset();
    // The probe ran inside the host's destructor and still saw 2; the count drops to 1 only
    // afterwards. In the reverse order, a new effect could be admitted while the old one was still
    // alive.
    EXPECT_EQ(r.async->live_async_at_destruction, 2u);
    EXPECT_EQ(r.registry.live_async(), 1u);
    auto again = r.registry.create("baby", JsonValue(), kConfig);
    ASSERT_TRUE(again);
    EXPECT_EQ(r.registry.live_async(), 2u);
}

TEST(EffectRegistry, TheAsyncCountOutlivesTheRegistry) {
    std::unique_ptr<audio::Effect> effect;
    {
        Registry r;
        effect = std::move(r.registry.create("baby", JsonValue(), kConfig)->effect);
        // The probe's lambda points into `r`, which ends with this block, while the effect is
        // destroyed after it.
        r.async->live_async_probe = nullptr;
    }
    effect.reset();  // gives its slot back to a count the registry no longer holds
}

TEST(EffectRegistry, AsyncLaneEffectForwardsEveryOperation) {
    std::vector<std::string> calls;
    auto tally = std::make_shared<Tally>();
    // Starts at 1, as if a slot had already been taken for this wrapper, which gives one back when
    // destroyed.
    auto live = std::make_shared<std::atomic<std::size_t>>(1);
    AsyncLaneEffect effect(probe_effect(tally, &calls, true), live);

    std::vector<float> block{1.0f, 2.0f};
    ASSERT_TRUE(effect.prepare(kConfig));
    effect.reset();
    effect.set_active(true);
    effect.set_param(3, 0.5f);
    effect.process({0, 2, 48000.0f}, block);
    EXPECT_EQ(calls, (std::vector<std::string>{"prepare 48000", "reset", "active",
                                               "param 3=0.500000", "process 2"}));
    // The probe halves its samples, so 1 and 2 becoming 0.5 and 1 shows that the wrapper passes on
    // the caller's own buffer.
    EXPECT_EQ(block, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(effect.latency(), 7u);
    EXPECT_EQ(effect.tail(), 11u);
    EXPECT_NE(effect.shared_status(), nullptr);
}

TEST(EffectRegistry, RegisteringAnIdAgainReplacesTheFactoryInItsPlace) {
    Registry r;
    auto replacement = std::make_shared<Tally>();
    r.registry.register_factory(std::make_unique<ProbeFactory>(
        ProbeFactoryOptions{.id = "pitch", .fixed_values = {{1, 2.0f}}}, replacement));
    // Still two factories, with "pitch" first: replacing neither appends an entry nor moves the id
    // to the end.
    ASSERT_EQ(r.registry.factories().size(), 2u);
    EXPECT_EQ(r.registry.factories()[0]->id(), "pitch");
    EXPECT_EQ(r.registry.factories()[1]->id(), "baby");
    EXPECT_TRUE(r.registry.create("pitch", JsonValue(), kConfig));
    EXPECT_EQ(replacement->creates, 1);
    EXPECT_EQ(r.sync->creates, 0);
    EXPECT_EQ(r.registry.param_values("pitch", JsonValue()), (ParamValues{{1, 2.0f}}));
}

TEST(EffectRegistry, ParamValuesComeFromTheFactoryOfTheId) {
    Registry r;
    EXPECT_EQ(r.registry.param_values("pitch", JsonValue()), (ParamValues{{0, 0.5f}, {2, -3.0f}}));
    // A known id without values gives an empty list, which differs from the `nullopt` of an
    // unknown id.
    EXPECT_EQ(r.registry.param_values("baby", JsonValue()), ParamValues{});
    EXPECT_EQ(r.registry.param_values("Pitch", JsonValue()), std::nullopt);
}

TEST(ParamValues, KeepsItsOrderPastTheInlinePairsAndWhenCopiedOrMoved) {
    ParamValues values;
    for (std::uint16_t i = 0; i < 7; ++i) {
        // Multiples of 0.5 up to 3.0 are exact in a float, so the comparisons below need no
        // tolerance.
        values.push_back({i, i * 0.5f});
    }
    ASSERT_EQ(values.size(), 7u);
    for (std::uint16_t i = 0; i < 7; ++i) {
        EXPECT_EQ(values[i], (ParamValue{i, i * 0.5f}));
    }
    const ParamValues copy = values;
    EXPECT_EQ(copy, values);
    ParamValues moved = std::move(values);
    EXPECT_EQ(moved, copy);
    EXPECT_TRUE(values.empty());  // NOLINT(bugprone-use-after-move): a moved list is empty
    ParamValues small{{4, 1.0f}};
    // The target already holds a pair, which the assignment must replace rather than extend.
    small = std::move(moved);
    EXPECT_EQ(small, copy);
}

}  // namespace
}  // namespace qm::effects::test_factories
