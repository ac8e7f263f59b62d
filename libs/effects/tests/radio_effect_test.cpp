/*
 * Exercises the radio effect in its three modes, walkie, broadcast and megaphone, from JSON
 * settings through to rendered samples. The tests build an effect from a settings string, pass a
 * synthetic signal through it, and then look at the samples or at the chain's own state. Rendering
 * works in place, so a buffer that held the input holds the output afterwards. No effect is shared
 * between tests, and each one is checked for null before use, because the mode-specific accessors
 * are dereferenced directly. Many expectations are exact equalities, so a change to defaults,
 * rounding or noise seeding shows up here.
 */
#include "radio/radio_effect.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/testing/allocation_counter.hpp>

#include "effect_bench.hpp"
#include "soft_limiter.hpp"

namespace qm::effects::bench {
namespace {

// Gives the tests the concrete type, whose accessors (mode, gate, howl, targets) they inspect. A
// null from make_effect passes through the cast as null, which is why callers assert on the result
// first.
std::unique_ptr<RadioEffect> make_radio(std::string_view params,
                                        const audio::ProcessConfig& config = kConfig) {
    auto effect = make_effect("radio", settings(params), config);
    return std::unique_ptr<RadioEffect>(dynamic_cast<RadioEffect*>(effect.release()));
}

// A voice-like buzz: 140 Hz with harmonics, at `amplitude` from `from` to `to` (in samples).
std::vector<float> talk(std::size_t count, std::size_t from, std::size_t to, float amplitude) {
    std::vector<float> out(count, 0.0f);
    // The end is capped at the buffer, and samples outside [from, to) keep their zeros. The tests
    // rely on that silence to see gates close and tails end.
    for (std::size_t i = from; i < std::min(to, count); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0.0;
        for (int h = 1; h <= 8; ++h) {
            v += std::sin(2.0 * std::numbers::pi * 140.0 * h * t) / h;
        }
        // The eight harmonics weighted 1/h add up to a sawtooth-like wave whose peak stays below
        // about 1.86, so the factor 0.5 keeps the result within `amplitude`.
        out[i] = static_cast<float>(amplitude * 0.5 * v);
    }
    return out;
}

double rms(std::span<const float> samples) {
    double sum = 0.0;
    for (float x : samples) {
        sum += static_cast<double>(x) * x;
    }
    // An empty span gives 0 instead of dividing zero by zero.
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

TEST(RadioEffect, ModeComesFromTheChoiceKeyOrARoundedNumber) {
    struct Case {
        const char* params;
        RadioMode mode;
    };
    // Numbers round to the nearest mode, so 1.4 becomes 1 (broadcast) and 1.6 becomes 2
    // (megaphone). Anything out of range is not clamped: 3 and -1 both fall back to the walkie, as
    // do a key in the wrong case, a boolean and a missing key.
    const Case cases[] = {
        {R"({"mode": "walkie"})", RadioMode::Walkie},
        {R"({"mode": "radio"})", RadioMode::Broadcast},
        {R"({"mode": "megaphone"})", RadioMode::Megaphone},
        {R"({"mode": 1.4})", RadioMode::Broadcast},
        {R"({"mode": 1.6})", RadioMode::Megaphone},
        {R"({"mode": 2})", RadioMode::Megaphone},
        {R"({"mode": 3})", RadioMode::Walkie},
        {R"({"mode": -1})", RadioMode::Walkie},
        {R"({"mode": "Megaphone"})", RadioMode::Walkie},
        {R"({"mode": true})", RadioMode::Walkie},
        {"{}", RadioMode::Walkie},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(radio_mode_from_settings(settings(c.params)), c.mode) << c.params;
    }
    // A stored megaphone plays the megaphone chain, not the walkie.
    auto megaphone = make_radio(R"({"mode": "megaphone", "static": 1})");
    ASSERT_TRUE(megaphone);
    EXPECT_EQ(megaphone->mode(), RadioMode::Megaphone);
    // The accessor of the chain in use returns a pointer and the other one null, so callers can
    // tell the mode from them.
    EXPECT_NE(megaphone->megaphone(), nullptr);
    EXPECT_EQ(megaphone->walkie(), nullptr);
}

TEST(RadioEffect, EachModeSendsOnlyItsOwnLiveParameters) {
    const EffectFactory* factory = builtin_registry().find("radio");
    ASSERT_NE(factory, nullptr);
    struct Case {
        const char* params;
        ParamValues expected;
    };
    // All four levels are present in every combined string, so a mode that sent a parameter it
    // does not use would show up as an extra pair.
    const char* levels = R"("static": 0.2, "squelch": 0.3, "threshold": 0.6, "feedback": 0.9)";
    const auto with = [&](const char* mode) {
        return std::string("{") + mode + ", " + levels + "}";
    };
    // These strings are named locals because the table below keeps only their c_str() pointers; a
    // temporary would leave those dangling.
    const std::string walkie = with(R"("mode": "walkie")");
    const std::string radio = with(R"("mode": "radio")");
    const std::string megaphone = with(R"("mode": "megaphone")");
    const std::string numeric_megaphone = with(R"("mode": 2)");
    const std::string numeric_radio = with(R"("mode": 0.6)");
    // The pairs are parameter index and value: 1 static, 2 squelch, 3 threshold, 4 feedback. The
    // last two rows pin the defaults, 0.5, 0.7, 0.4 and 0.4. Mode 0.6 rounds to 1, so it sends
    // what "radio" sends.
    const Case cases[] = {
        {walkie.c_str(), {{1, 0.2f}, {2, 0.3f}, {3, 0.6f}}},
        {radio.c_str(), {{1, 0.2f}}},
        {megaphone.c_str(), {{4, 0.9f}}},
        {numeric_megaphone.c_str(), {{4, 0.9f}}},
        {numeric_radio.c_str(), {{1, 0.2f}}},
        {R"({"mode": "megaphone"})", {{4, 0.4f}}},
        {"{}", {{1, 0.5f}, {2, 0.7f}, {3, 0.4f}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(factory->param_values(settings(c.params)), c.expected) << c.params;
    }

    struct Change {
        const char* before;
        const char* after;
        bool rebuild;
    };
    // Only a change of the resolved mode needs a rebuild, not a change of its spelling: "radio"
    // and 1.2 both mean broadcast, and a missing mode equals "walkie". A new static level is
    // applied live.
    const Change changes[] = {
        {R"({"mode": "walkie", "static": 0.1})", R"({"mode": "walkie", "static": 0.9})", false},
        {R"({"mode": "walkie"})", R"({"mode": "megaphone"})", true},
        {R"({"mode": 1})", R"({"mode": 2})", true},
        {R"({"mode": "radio"})", R"({"mode": 1.2})", false},
        {R"({"mode": "walkie"})", "{}", false},
    };
    for (const Change& c : changes) {
        EXPECT_EQ(factory->needs_rebuild(settings(c.before), settings(c.after)), c.rebuild)
            << c.before << " -> " << c.after;
    }
}

TEST(RadioEffect, TailsFollowTheLatencyByEachModesRingOut) {
    struct Case {
        const char* params;
        std::uint32_t after_latency;
    };
    const Case cases[] = {{R"({"mode": "walkie"})", 128 + 30573},
                          {R"({"mode": "radio"})", 2400},
                          {R"({"mode": "megaphone"})", 128 + 49732}};
    for (const Case& c : cases) {
        auto effect = make_radio(c.params);
        ASSERT_TRUE(effect);
        EXPECT_GT(effect->latency(), 0u) << c.params;
        // Taking the latency off leaves the ring-out alone, so the expected figures do not depend
        // on the filters' delay.
        EXPECT_EQ(effect->tail() - effect->latency(), c.after_latency) << c.params;
    }
}

TEST(RadioEffect, ReportedLatencyIsWhereTheVoiceComesOut) {
    // The latency names the peak of the filters' impulse response (an impulse sent through the
    // whole horn comes out clipped by its saturations, its peak a dozen samples late).
    struct Case {
        const char* params;
        double tolerance;
    };
    // Static is set to 0 because the broadcast adds noise even to silent input, which could be
    // mistaken for the impulse's peak. The megaphone must match to the sample.
    for (const Case& c :
         {Case{R"({"mode": "radio", "static": 0})", 4.0}, Case{R"({"mode": "megaphone"})", 0.0}}) {
        auto effect = make_radio(c.params);
        ASSERT_TRUE(effect);
        EXPECT_NEAR(static_cast<double>(measured_delay(*effect)),
                    static_cast<double>(effect->latency()), c.tolerance)
            << c.params;
    }
}

TEST(RadioEffect, SilenceInGivesExactSilenceWhereNothingIsKeyed) {
    // The walkie's gate stays closed, the broadcast without static has no noise, and the
    // megaphone hears no phrase that could make it howl.
    for (const char* params :
         {"{}", R"({"mode": "walkie", "static": 1, "squelch": 1})",
          R"({"mode": "radio", "static": 0})", R"({"mode": "megaphone", "feedback": 1})"}) {
        auto effect = make_radio(params);
        ASSERT_TRUE(effect);
        std::vector<float> silence(96000, 0.0f);
        render(*effect, silence, 128);
        EXPECT_EQ(peak(silence), 0.0f) << params;
    }
    // Static on a silent broadcast: hiss, whistle and crackles, and nothing else.
    auto radio = make_radio(R"({"mode": "radio", "static": 1})");
    ASSERT_TRUE(radio);
    std::vector<float> silence(48000, 0.0f);
    render(*radio, silence, 128);
    // The lower bound proves that the static is really there, the upper one that it stays well
    // below full scale.
    EXPECT_GT(rms(silence), 0.003);
    EXPECT_LT(peak(silence), 0.2f);
}

TEST(RadioEffect, TheWalkieKeysUpOnTalkAndDropsWithASquelchBurst) {
    auto effect = make_radio("{}");  // squelch 0.7: bursts at 0.07
    ASSERT_TRUE(effect);
    const WalkieChain& walkie = *effect->walkie();
    const std::size_t total = 96000;
    std::vector<float> signal = talk(total, 4800, 36000, 0.5f);
    std::optional<std::size_t> opened;
    std::optional<std::size_t> closed;
    // Rendering one sample at a time makes the gate's state observable after each of them, so
    // `opened` and `closed` are exact sample positions. The state has to be read before the render
    // to catch the transition.
    for (std::size_t i = 0; i < total; ++i) {
        const bool was_open = walkie.gate().is_open();
        render(*effect, std::span(signal).subspan(i, 1), 1, i);
        if (!was_open && walkie.gate().is_open()) {
            // value_or keeps the first opening; a later one would not overwrite it. The closing
            // below works the same way.
            opened = opened.value_or(i);
        }
        if (was_open && !walkie.gate().is_open()) {
            closed = closed.value_or(i);
        }
    }
    ASSERT_TRUE(opened && closed);
    // Nothing is heard before the transmitter keys up.
    EXPECT_EQ(peak(std::span(signal).first(*opened)), 0.0f);
    EXPECT_GT(rms(std::span(signal).subspan(*opened + 2000, 4800)), 0.05);

    // From the closing sample on, only the burst is left once the 1 ms fade is over.
    const dsp::SquelchBurst& burst = walkie.burst();
    ASSERT_EQ(burst.total(), 1536u);
    const std::span<const float> after = std::span(signal).subspan(*closed);
    // The stretch between the end of the burst's fade-in and the end of its hold has a constant
    // level, so its RMS can be held to within 1 % of 0.07.
    const std::span<const float> hold =
        after.subspan(burst.fade_in(), burst.hold_end() - burst.fade_in());
    EXPECT_NEAR(rms(hold), 0.07, 0.07 * 0.01);
    const double last_segment =
        rms(after.subspan(burst.decay2_end(), burst.total() - burst.decay2_end()));
    EXPECT_GT(last_segment, 0.0);
    // 45 dB under 0.07 is about 0.0004: the last segment must be nearly gone yet not zero, and
    // exact silence follows once total() samples have passed.
    EXPECT_LT(last_segment, 0.07 * std::pow(10.0, -45.0 / 20.0));
    EXPECT_EQ(peak(after.subspan(burst.total())), 0.0f);
}

TEST(RadioEffect, SetParamClampsAndIgnoresWhatItCannotUse) {
    auto effect = make_radio("{}");
    ASSERT_TRUE(effect);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Indexes 0 and 5 and a NaN value must all leave the defaults untouched, which the next four
    // checks confirm.
    effect->set_param(0, 1.0f);
    effect->set_param(5, 0.1f);
    effect->set_param(1, nan);
    EXPECT_EQ(effect->static_target(), 0.5f);
    EXPECT_EQ(effect->squelch(), 0.7f);
    EXPECT_EQ(effect->threshold(), 0.4f);
    EXPECT_EQ(effect->walkie()->gate().opening_level_db(), -44.0f);

    effect->set_param(3, 1.5f);
    EXPECT_EQ(effect->threshold(), 1.0f);
    // The gate follows the threshold at once: 0.4 gave -44 dB and 1.0 gives -20 dB, both fitting
    // -60 + 40 * threshold. The value 1.5 was clamped to 1 first.
    EXPECT_EQ(effect->walkie()->gate().opening_level_db(), -20.0f);
    effect->set_param(2, -3.0f);
    EXPECT_EQ(effect->squelch(), 0.0f);
    // The feedback target is kept even though this effect runs the walkie chain.
    effect->set_param(4, 1.0f);
    EXPECT_EQ(effect->feedback_target(), 1.0f);
    EXPECT_NEAR(effect->feedback_gain_target(), 0.9226, 1e-4);
}

TEST(RadioEffect, NoModeOutputsAboveTheLimitersCeiling) {
    for (const char* params :
         {"{}", R"({"mode": "radio", "static": 1})", R"({"mode": "megaphone", "feedback": 1})"}) {
        auto effect = make_radio(params);
        ASSERT_TRUE(effect);
        std::vector<float> square(24000);
        for (std::size_t i = 0; i < square.size(); ++i) {
            // A full-scale square wave that flips every 60 samples, starting at -1, drives each
            // chain hard.
            square[i] = (i / 60) % 2 ? 1.0f : -1.0f;
        }
        render(*effect, square, 128);
        EXPECT_LE(peak(square), SoftLimiter::kCeiling) << params;
    }
}

// Fresh versus used-then-reset, cut into different blocks: noise, squelch bursts, crackles and
// howls repeat sample for sample.
TEST(RadioEffect, ResetRepeatsNoiseCracklesAndHowls) {
    struct Case {
        const char* params;
        std::vector<float> input;
    };
    const std::size_t n = 6 * 48000;
    // The phrase ends after four of the six stretches of 48000 samples, which leaves 96000 samples
    // of silence behind it.
    std::vector<float> speech = talk(n, 4800, 4 * 48000, 0.4f);
    const Case cases[] = {
        {R"({"mode": "walkie", "static": 1})", talk(60000, 2400, 30000, 0.4f)},
        {R"({"mode": "radio", "static": 1})", std::vector<float>(2 * 48000, 0.0f)},
        {R"({"mode": "megaphone", "feedback": 1})", speech},
    };
    for (const Case& c : cases) {
        auto fresh = make_radio(c.params);
        auto used = make_radio(c.params);
        ASSERT_TRUE(fresh && used);
        // Unrelated noise moves the second effect's state away from its starting point, so the
        // reset has something to undo.
        std::vector<float> other = noise(30000, 0.5f, 11);
        render(*used, other, 128);
        used->reset();

        std::vector<float> expected = c.input;
        std::vector<float> again = c.input;
        bool howled = false;
        for (std::size_t start = 0; start < expected.size(); start += 128) {
            // The last block may be short: 60000 samples make 468 blocks of 128 and one of 96.
            const std::size_t len = std::min<std::size_t>(128, expected.size() - start);
            render(*fresh, std::span(expected).subspan(start, len), len, start);
            if (const MegaphoneChain* megaphone = fresh->megaphone()) {
                // The howl is polled after each block, since the output alone does not tell
                // whether one was active.
                howled = howled || megaphone->howl().active().has_value();
            }
        }
        {
            // Bursts, crackles and howls are rendered without touching the heap.
            qm::testing::AllocationScope scope;
            // Blocks of 37 against 128 put the boundaries in different places, so the equality
            // below also shows that the output does not depend on the block size.
            render(*used, again, 37);
            EXPECT_EQ(scope.counts().allocations, 0u) << c.params;
        }
        EXPECT_EQ(expected, again) << c.params;
        // Two silent outputs would be equal too; this makes sure there was something to compare.
        EXPECT_GT(rms(expected), 0.001) << c.params;
        if (fresh->megaphone() != nullptr) {
            EXPECT_TRUE(howled) << "the script should have made the megaphone howl";
        }
    }
}

TEST(RadioEffect, PrepareRefusesABadRateAndKeepsItsChain) {
    auto effect = make_radio(R"({"mode": "megaphone"})");
    ASSERT_TRUE(effect);
    const std::uint32_t latency = effect->latency();
    // A refused prepare must leave the latency and the chain as they were, so this runs before the
    // valid call that replaces them.
    EXPECT_FALSE(effect->prepare({.max_block = 128, .sample_rate = 0.0f}));
    EXPECT_EQ(effect->latency(), latency);
    EXPECT_NE(effect->megaphone(), nullptr);
    ASSERT_TRUE(effect->prepare({.max_block = 128, .sample_rate = 44100.0f}));
    // Tap positions are whole samples, so this one shows that the echo was set up for 44100 Hz.
    EXPECT_EQ(effect->megaphone()->echo().taps()[0], 1014u);
}

}  // namespace
}  // namespace qm::effects::bench
