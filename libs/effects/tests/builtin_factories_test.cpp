/*
 * Checks the built-in effects through their registry, then the room, the soft limiter and the
 * loudness law directly. The factory tests follow a settings change along its two routes: a live
 * parameter becomes an index and value for set_param, while a changed structural choice calls for
 * a rebuild. Audio tests render a buffer in place, so a position in the output is a delay from the
 * input at the same position. Effects and limiters keep state between calls, so a measurement
 * starts from a new instance or a reset unless the earlier signal is part of the test.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/effects/param_collection.hpp>

#include "effect_bench.hpp"
#include "loudness.hpp"
#include "room.hpp"
#include "soft_limiter.hpp"

namespace qm::effects::bench {
namespace {

TEST(BuiltinFactories, SendOnlyTheLiveParametersAtTheirListPositions) {
    struct Case {
        const char* id;
        const char* params;
        ParamValues expected;
    };
    // Structural choices such as oversample and space are left out of the expected values. The
    // index is still the position in the parameter list, not in the values sent: the room's mix
    // goes out alone, yet as 1.
    const Case cases[] = {
        {"censor", R"({"threshold": 0.3, "volume": 0.7})", {{0, 0.3f}, {1, 0.7f}}},
        {"crunch", R"({"distortion": 40, "oversample": "4x"})", {{0, 40.0f}}},
        {"intergalactic", R"({"frequency": -250})", {{0, -250.0f}}},
        {"wobble", R"({"frequency": 3, "depth": 0.5})", {{0, 3.0f}, {1, 0.5f}}},
        {"room", R"({"space": "bathroom", "mix": 0.8})", {{1, 0.8f}}},
    };
    for (const Case& c : cases) {
        const EffectFactory* factory = builtin_registry().find(c.id);
        ASSERT_NE(factory, nullptr) << c.id;
        EXPECT_EQ(factory->param_values(settings(c.params)), c.expected) << c.id;
    }
    // An effect that is not built in has no listed parameters, so the result is empty rather than
    // an error.
    EXPECT_TRUE(collect_param_values(domain::EffectId::custom("mine"), settings("{}")).empty());
}

TEST(BuiltinFactories, RebuildOnlyWhenAStructuralChoiceChanges) {
    struct Case {
        const char* id;
        const char* before;
        const char* after;
        bool rebuild;
    };
    // Only the choices count: crunch going from distortion 1 to 9 at the same oversample keeps its
    // instance, while "none" to "2x" needs a new one.
    const Case cases[] = {
        {"crunch", R"({"oversample": "none"})", R"({"oversample": "2x"})", true},
        {"crunch", R"({"distortion": 1, "oversample": "2x"})",
         R"({"distortion": 9, "oversample": "2x"})", false},
        {"room", R"({"space": "bathroom", "mix": 0.1})", R"({"space": "bathroom", "mix": 0.9})",
         false},
        {"room", R"({"space": "bathroom"})", R"({"space": "cathedral"})", true},
        // A missing choice reads as its default.
        {"room", R"({"space": "cave"})", "{}", false},
        {"room", R"({"space": "stadium"})", "{}", true},
        {"censor", R"({"threshold": 0.1})", R"({"threshold": 0.9})", false},
    };
    for (const Case& c : cases) {
        const EffectFactory* factory = builtin_registry().find(c.id);
        ASSERT_NE(factory, nullptr) << c.id;
        EXPECT_EQ(factory->needs_rebuild(settings(c.before), settings(c.after)), c.rebuild)
            << c.id << " " << c.before << " -> " << c.after;
    }
    EXPECT_FALSE(
        structural_params_differ(domain::EffectId::custom("x"), settings("{}"), settings("{}")));
}

TEST(BuiltinFactories, RefuseARateThatIsNotPositiveAndFinite) {
    // Each value defeats a different simple check: infinity is positive, -48000 is finite, and NaN
    // compares false with everything, so a test for rate <= 0 would let it through.
    const float rates[] = {0.0f, -48000.0f, std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    for (const auto& factory : builtin_registry().factories()) {
        // Baby is the one built-in whose factory reports itself as asynchronous; a new
        // asynchronous effect has to be added here.
        EXPECT_EQ(factory->is_async(), factory->id() == "baby") << factory->id();
        for (const float rate : rates) {
            auto created = factory->create(settings("{}"), {.max_block = 128, .sample_rate = rate});
            // Stops the test on an unexpected success, since the next check reads the error.
            ASSERT_FALSE(created) << factory->id() << " at " << rate;
            EXPECT_TRUE(std::holds_alternative<audio::UnsupportedSampleRate>(created.error().kind))
                << factory->id();
        }
    }
}

TEST(Room, SpacesHaveTheirTailsPreDelaysAndPaChain) {
    struct Case {
        const char* space;
        std::uint32_t tail;
        std::uint64_t predelay;
        bool pa;
    };
    // Tails and pre-delays are in samples at 48 kHz: the cave's 144000 are 3 s and its 720 are 15
    // ms.
    const Case cases[] = {{"cave", 144000, 720, false},
                          {"stadium", 120000, 1200, true},
                          {"cathedral", 264000, 1680, false},
                          {"bathroom", 33600, 144, false}};
    for (const Case& c : cases) {
        auto effect =
            make_effect("room", settings(std::string(R"({"space": ")") + c.space + "\"}"), kConfig);
        ASSERT_TRUE(effect);
        // The cast to a reference throws if the registry builds another type, so the test cannot
        // go on with the wrong object.
        const auto& room = dynamic_cast<RoomEffect&>(*effect);
        EXPECT_EQ(room.tail(), c.tail) << c.space;
        // The pre-delay belongs to the room's sound and is not reported as latency.
        EXPECT_EQ(room.latency(), 0u) << c.space;
        EXPECT_EQ(room.room().predelay_samples(), c.predelay) << c.space;
        EXPECT_EQ(room.room().has_pa(), c.pa) << c.space;
    }
    const RoomReverb cave(RoomSpace::Cave, 48000.0f);
    // At 48 samples per millisecond these run from 40 ms (1920) to 90 ms (4320).
    const std::uint64_t cave_taps[] = {1920, 2304, 2736, 3120, 3552, 3936, 4320};
    ASSERT_EQ(cave.early_count(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(cave.early_delay(i), cave_taps[i]);
    }
    // Halves round away from zero: 7.5 ms at 1000 Hz is 8 samples.
    EXPECT_EQ(RoomReverb(RoomSpace::Bathroom, 1000.0f).early_delay(2), 8u);
}

TEST(Room, SettingsAreReadByChoiceKeyAndClamped) {
    struct Case {
        const char* params;
        RoomSpace space;
        float mix;
    };
    // Out-of-range mixes are clamped: 2 becomes 1 and -1 becomes 0. An unknown space, or a value
    // of the wrong type, falls back to the default, cave or 0.45, without failing the whole
    // setting.
    const Case cases[] = {{"{}", RoomSpace::Cave, 0.45f},
                          {R"({"space": "bathroom", "mix": 2})", RoomSpace::Bathroom, 1.0f},
                          {R"({"space": "attic", "mix": -1})", RoomSpace::Cave, 0.0f},
                          {R"({"space": 2, "mix": "loud"})", RoomSpace::Cave, 0.45f}};
    for (const Case& c : cases) {
        const RoomEffect room = RoomEffect::from_settings(settings(c.params));
        EXPECT_EQ(room.space(), c.space) << c.params;
        EXPECT_EQ(room.mix_target(), c.mix) << c.params;
    }
}

TEST(Room, AMixMovedLiveSoundsAsTheMixTheRoomWasBuiltWith) {
    // The values the engine sends for a live change, at the positions the factory names, turn a
    // room built dry into the one built wet once the glide is over.
    const EffectFactory* factory = builtin_registry().find("room");
    ASSERT_NE(factory, nullptr);
    // Both settings name the same space, because a different one would need a rebuild and could
    // not be reached by live values.
    const char* dry = R"({"space": "cathedral", "mix": 0.1})";
    const char* wet = R"({"space": "cathedral", "mix": 0.9})";
    auto moved = make_effect("room", settings(dry), kConfig);
    auto built_wet = make_effect("room", settings(wet), kConfig);
    auto built_dry = make_effect("room", settings(dry), kConfig);
    ASSERT_TRUE(moved && built_wet && built_dry);
    const ParamValues values = factory->param_values(settings(wet));
    ASSERT_FALSE(values.empty());
    for (const auto& [index, value] : values) {
        moved->set_param(index, value);
    }
    // All three rooms get the same input, so whatever differs between the outputs comes from the
    // mix.
    const std::vector<float> voice = noise(48000, 0.25f);
    std::vector<float> out_moved = voice;
    std::vector<float> out_wet = voice;
    std::vector<float> out_dry = voice;
    render(*moved, out_moved, 128);
    render(*built_wet, out_wet, 128);
    render(*built_dry, out_dry, 128);
    // After the 20 ms glide (and a margin) the moved room is the wet one; the dry one differs
    // from it by far more.
    const auto difference_db = [](std::span<const float> a, std::span<const float> b) {
        // Energy of the difference relative to b, in dB: -60 dB means an error of a thousandth of
        // b's amplitude, -20 dB a tenth.
        double diff = 0.0;
        double level = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            diff += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
            level += static_cast<double>(b[i]) * b[i];
        }
        // The floor keeps the logarithm finite when both signals are identical.
        return 10.0 * std::log10(std::max(diff, 1e-30) / level);
    };
    // Skips 4800 samples, 100 ms at 48 kHz, five times the glide.
    const auto late = [](const std::vector<float>& x) { return std::span(x).subspan(4800); };
    EXPECT_LT(difference_db(late(out_moved), late(out_wet)), -60.0);
    EXPECT_GT(difference_db(late(out_dry), late(out_wet)), -20.0);
}

TEST(Room, TheBathroomsFirstReflectionComes3MsAfterAnImpulse) {
    // Full mix takes the dry signal out, so the impulse is heard only through the room.
    auto effect = make_effect("room", settings(R"({"space": "bathroom", "mix": 1})"), kConfig);
    ASSERT_TRUE(effect);
    std::vector<float> out(400, 0.0f);
    out[0] = 1.0f;
    render(*effect, out, 128);
    for (std::size_t i = 0; i < 144; ++i) {
        // Nothing before the first reflection but the dry path's cos(pi/2) of rounding.
        ASSERT_LT(std::fabs(out[i]), 1e-6f) << i;
    }
    // Sample 144 is 3 ms at 48 kHz. Together with the loop above, this pins the arrival to that
    // very sample.
    EXPECT_GT(std::fabs(out[144]), 0.05f);
}

TEST(Room, HalfMixGivesDryAndRoomEqualPower) {
    auto effect = make_effect("room", settings(R"({"space": "cathedral", "mix": 0.5})"), kConfig);
    ASSERT_TRUE(effect);
    // 64 samples end well before the cathedral's 1680-sample pre-delay, so the output holds the
    // dry part alone. Its gain at half mix is cos(pi/4) = 0.707, half the power, and 0.5 comes out
    // as about 0.354.
    std::vector<float> out(64, 0.0f);
    out[0] = 0.5f;
    render(*effect, out, 64);
    EXPECT_NEAR(out[0], 0.5f * std::cos(std::numbers::pi_v<float> / 4.0f), 1e-6f);
}

TEST(SoftLimiter, NeverPassesTheCeilingAndLeavesQuietSignalsAlone) {
    SoftLimiter limiter(48000.0f);
    for (int i = 0; i < 4800; ++i) {
        // The sign flips on every sample and every seventh sample jumps to 40, so the ceiling must
        // hold on the very sample of a peak, not a little later.
        const float x = (i % 2 ? 1.0f : -1.0f) * (i % 7 == 0 ? 40.0f : 1.0f);
        ASSERT_LE(std::fabs(limiter.process(x)), SoftLimiter::kCeiling) << i;
    }
    // Clears the gain reduction left by the loud part, which would otherwise still turn down the
    // start of the sine.
    limiter.reset();
    for (int i = 0; i < 4800; ++i) {
        // A peak of 0.6 is -4.4 dB, under the -3 dB threshold, so the gain must be exactly 1 and
        // the samples must come back unchanged.
        const float x = 0.6f * std::sin(0.05f * static_cast<float>(i));
        ASSERT_EQ(limiter.process(x), x) << i;
    }
    EXPECT_EQ(limiter.process(std::numeric_limits<float>::infinity()), SoftLimiter::kCeiling);
}

TEST(SoftLimiter, FollowsPeaksUnlessAskedForPower) {
    // After a full-scale burst a peak follower's level falls from 0 dB to the -3 dB threshold
    // with its 80 ms release in 28 ms, so 40 ms later the voice passes untouched again; a power
    // follower (squared level, the same release) takes twice as long and still holds it down.
    struct Case {
        SoftLimiter limiter;
        bool back_to_unity;
    };
    // The first case names no mode and must behave like Peak, which fixes the default.
    Case cases[] = {{SoftLimiter(48000.0f), true},
                    {SoftLimiter(48000.0f, SoftLimiter::Mode::Peak), true},
                    {SoftLimiter(48000.0f, SoftLimiter::Mode::Power), false}};
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        SoftLimiter& limiter = cases[c].limiter;
        for (int i = 0; i < 2400; ++i) {
            limiter.process(i % 2 == 0 ? 1.0f : -1.0f);
        }
        EXPECT_LT(limiter.last_gain(), 0.75f) << c;
        float out = 0.0f;
        // 1920 samples are 40 ms, between the two release times. By then either level has decayed
        // to exp(-40/80) = 0.61: as an amplitude that is below the threshold's 0.71, but as a
        // power it is still above 0.5.
        for (int i = 0; i < 1920; ++i) {
            out = limiter.process(0.1f);
        }
        // Unity is tested exactly, since a released limiter must leave the voice bit for bit as it
        // was.
        EXPECT_EQ(limiter.last_gain() == 1.0f, cases[c].back_to_unity) << c;
        EXPECT_EQ(out == 0.1f, cases[c].back_to_unity) << c;
    }
}

TEST(Loudness, FollowsTheFittedLawWithinItsLimits) {
    EXPECT_NEAR(loudness_compensation_db(0.0f, 0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(loudness_compensation_db(-24.0f, 0.0f), -1.170f, 1e-3f);
    EXPECT_NEAR(loudness_compensation_db(12.0f, 0.0f), 3.989f, 1e-3f);
    // Steps of 3 are exact in float, so both loops reach their upper ends, 24 and 12, and the
    // corners of the range are checked too.
    for (float p = -24.0f; p <= 24.0f; p += 3.0f) {
        for (float f = -12.0f; f <= 12.0f; f += 3.0f) {
            const float db = loudness_compensation_db(p, f);
            EXPECT_GE(db, -6.0f);
            EXPECT_LE(db, 12.0f);
        }
    }
}

}  // namespace
}  // namespace qm::effects::bench
