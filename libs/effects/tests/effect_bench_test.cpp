// Properties every registered effect must have, whatever it does to the sound. A new effect
// joins by being registered; a row below only says how to look at it where the defaults do not
// show a plain delay.
#include "effect_bench.hpp"

#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/testing/allocation_counter.hpp>

namespace qm::effects::bench {
namespace {

constexpr float kRate = 48000.0f;
const audio::ProcessConfig kConfig{.max_block = 256, .sample_rate = kRate, .callback_frames = 256};

struct BenchRule {
    std::string_view id;
    // Settings under which the output is the input delayed (and filtered or shaped).
    std::string_view delay_settings = "{}";
    // How far the strongest correlation may sit from the reported latency: 0 for pure delays and
    // linear-phase paths; minimum-phase filters put their energy a little after the latency.
    std::size_t latency_tolerance = 0;
    // False when the output carries nothing of the input (a bleep, a synthesiser).
    bool output_follows_input = true;
    // The level the output must be under once the reported tail has passed.
    float decay_floor_db = -90.0f;
    // Further settings that change the signal path; each runs through every property but the
    // latency (which `delay_settings` decides).
    std::vector<std::string_view> variants = {};
};

const std::vector<BenchRule> kRules = {
    // The defaults ("signalsmith" at 0 semitones) pass the voice through the spectral shifter
    // unchanged but for its delay.
    BenchRule{.id = "high-pitch",
              .variants = {R"({"algorithm": "tone-compat", "pitch": 7})",
                           R"({"algorithm": "signalsmith", "pitch": 12})",
                           R"({"algorithm": "natural", "pitch": 7, "formant": 3})"}},
    BenchRule{.id = "low-pitch",
              .variants = {R"({"algorithm": "tone-compat", "pitch": -5})",
                           R"({"algorithm": "signalsmith", "pitch": -12})",
                           R"({"algorithm": "natural", "pitch": -7, "formant": -2})"}},
    BenchRule{.id = "censor",
              .output_follows_input = false,
              .variants = {R"({"threshold": 0.05, "volume": 1})"}},
    BenchRule{.id = "crunch",
              .variants = {R"({"oversample": "2x", "distortion": 60})",
                           R"({"oversample": "4x", "distortion": 60})"}},
    BenchRule{.id = "wobble", .delay_settings = R"({"depth": 0})"},
    // The 90-degree all-pass pair is far from linear-phase: its group delay reaches about a
    // millisecond at the bottom of the band, where broadband noise correlates most. The
    // reported 2 samples is the delay at the top of the voice band.
    BenchRule{.id = "intergalactic", .latency_tolerance = 48},
    // The band-pass is minimum-phase: the latency names the peak of its impulse response, and
    // broadband noise correlates most strongly within a few samples of it.
    BenchRule{.id = "vintage", .latency_tolerance = 4},
    // With mix 0 the output is the voice delayed to line up with the vocoder's bands.
    BenchRule{.id = "robot",
              .delay_settings = R"({"mix": 0})",
              .variants = {R"({"chord": "fifth"})", R"({"chord": "octave", "note": 440})",
                           R"({"chord": "minor", "note": 55, "mix": 0.5})"}},
    // Without the wobble and the bubbles the voice path is filters, a fixed delay and a
    // compressor; its latency names the peak of the filters' impulse response.
    BenchRule{.id = "underwater",
              .delay_settings = R"({"gurgle": 0, "bubbles": 0})",
              .latency_tolerance = 4,
              .variants = {R"({"depth": 1, "bubbles": 0.6, "gurgle": 1})",
                           R"({"depth": 0, "bubbles": 0, "gurgle": 0})"}},
    // Noise is copied grain by grain at the reported latency; the harmony voice and a glide add
    // a second synthesis voice and the smoothing.
    BenchRule{.id = "pitch-snap",
              .variants = {R"({"key": "C", "scale": "major", "harmony": "fifth", "speed": 80})"}},
    // The walkie's gate keys the voice only while the speaker talks; its static would hide the
    // delay. The broadcast hiss never falls silent, so that mode runs without static here.
    BenchRule{.id = "radio",
              .delay_settings = R"({"static": 0})",
              .variants = {R"({"mode": "radio", "static": 0})", R"({"mode": "megaphone"})",
                           R"({"mode": "megaphone", "feedback": 1})"}},
    // Every size shifts the voice, so no setting shows a plain delay. The tail ends with the
    // reverb's decay time, 60 dB below the reverb's own level.
    BenchRule{.id = "giant",
              .output_follows_input = false,
              .decay_floor_db = -80.0f,
              .variants = {R"({"character": "monster", "size": -12, "grit": 0.8})",
                           R"({"character": "demon", "size": -3, "grit": 0})"}},
    // A space's tail is its reverberation time: 60 dB below the reverb's own level, which from
    // a loud voice ends a little above -90 dBFS.
    BenchRule{
        .id = "room", .delay_settings = R"({"space": "cave", "mix": 0})", .decay_floor_db = -80.0f},
};

BenchRule rule_for(std::string_view id) {
    for (const BenchRule& rule : kRules) {
        if (rule.id == id) {
            return rule;
        }
    }
    return BenchRule{.id = id};
}

std::vector<std::string> registered_ids() {
    std::vector<std::string> ids;
    for (const auto& factory : builtin_registry().factories()) {
        ids.emplace_back(factory->id());
    }
    return ids;
}

// One registered effect at one of its settings.
struct Subject {
    std::string id;
    std::string params = "{}";
};

void PrintTo(const Subject& subject, std::ostream* os) {
    *os << subject.id << " " << subject.params;
}

// Every registered effect at its defaults, then at the variants its row lists.
std::vector<Subject> subjects() {
    std::vector<Subject> all;
    for (const std::string& id : registered_ids()) {
        all.push_back({id});
        for (std::string_view variant : rule_for(id).variants) {
            all.push_back({id, std::string(variant)});
        }
    }
    return all;
}

class EffectBench : public ::testing::TestWithParam<Subject> {
  protected:
    const std::string& id() const { return GetParam().id; }
    std::unique_ptr<audio::Effect> make() { return make(GetParam().params); }
    std::unique_ptr<audio::Effect> make(std::string_view text) {
        return make_effect(id(), settings(text), kConfig);
    }
    ParamValues live_params() const {
        return *builtin_registry().param_values(id(), settings(GetParam().params));
    }
};

TEST(EffectRegistryBuiltins, FollowTheFixedFactoryOrder) {
    const std::array<std::string_view, 15> order = {
        "high-pitch", "low-pitch", "censor",     "crunch",     "intergalactic",
        "tremolo",    "vintage",   "wobble",     "baby",       "giant",
        "robot",      "radio",     "underwater", "pitch-snap", "room"};
    std::size_t next = 0;
    for (const std::string& id : registered_ids()) {
        const auto at = std::find(order.begin() + next, order.end(), id);
        ASSERT_NE(at, order.end()) << id << " is unknown or out of order";
        next = static_cast<std::size_t>(at - order.begin()) + 1;
    }
    EXPECT_GE(registered_ids().size(), 7u);
}

TEST_P(EffectBench, ReportedLatencyIsTheMeasuredDelay) {
    const BenchRule rule = rule_for(id());
    if (!rule.output_follows_input || GetParam().params != "{}") {
        GTEST_SKIP() << "the output carries nothing of the input, or a variant";
    }
    auto effect = make(rule.delay_settings);
    ASSERT_TRUE(effect);
    const std::size_t lag = measured_delay(*effect);
    const std::size_t latency = effect->latency();
    EXPECT_LE(lag, latency + rule.latency_tolerance);
    EXPECT_GE(lag + rule.latency_tolerance, latency);
}

TEST_P(EffectBench, OutputFallsSilentWithinTheTail) {
    const BenchRule rule = rule_for(id());
    auto effect = make();
    ASSERT_TRUE(effect);
    std::vector<float> voice = noise(24000, 0.25f);
    render(*effect, voice, 128);
    const std::size_t tail = effect->tail();
    std::vector<float> after(tail + 4096, 0.0f);
    render(*effect, after, 128, voice.size());
    EXPECT_LT(peak(std::span(after).subspan(tail)), std::pow(10.0f, rule.decay_floor_db / 20.0f))
        << "tail " << tail << " samples";
}

TEST_P(EffectBench, NonFiniteInputNeverLeavesBrokenOutput) {
    auto effect = make();
    ASSERT_TRUE(effect);
    std::vector<float> signal = noise(4096, 0.25f);
    const std::array<float, 5> bad = {std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
    for (std::size_t i = 0; i < 256; ++i) {
        signal[1000 + i] = bad[i % bad.size()];
    }
    render(*effect, signal, 128);
    // Whatever was in flight comes out within latency and tail; after that, finite input
    // gives finite output.
    const std::size_t settle = effect->latency() + effect->tail() + 256;
    std::vector<float> after = noise(settle + 8192, 0.25f, 7);
    render(*effect, after, 128, signal.size());
    for (std::size_t i = settle; i < after.size(); ++i) {
        ASSERT_TRUE(std::isfinite(after[i])) << "sample " << i << " after finite input returned";
    }
}

TEST_P(EffectBench, ResetRepeatsTheOutputExactly) {
    auto fresh = make();
    auto used = make();
    ASSERT_TRUE(fresh && used);
    std::vector<float> other = noise(5000, 0.5f, 3);
    render(*used, other, 128);
    used->reset();

    const std::vector<float> input = noise(8192, 0.25f, 5);
    std::vector<float> expected = input;
    std::vector<float> again = input;
    render(*fresh, expected, 128);
    render(*used, again, 128);
    EXPECT_EQ(expected, again);
}

TEST_P(EffectBench, ProcessAndSetParamNeverAllocateAlsoWhileGliding) {
    auto effect = make();
    ASSERT_TRUE(effect);
    const ParamValues live = live_params();
    std::vector<float> block = noise(4096, 0.25f);
    {
        qm::testing::AllocationScope scope;
        for (const ParamValue& p : live) {
            effect->set_param(p.index, p.value * 0.5f + 0.1f);
        }
        effect->set_param(999, 1.0f);
        render(*effect, std::span(block).first(2048), 128);  // gliding
        for (const ParamValue& p : live) {
            effect->set_param(p.index, p.value);
        }
        render(*effect, std::span(block).subspan(2048), 128, 2048);
        effect->reset();
        EXPECT_EQ(scope.counts().allocations, 0u);
        EXPECT_EQ(scope.counts().frees, 0u);
    }
}

TEST_P(EffectBench, OutputDoesNotDependOnHowTheInputIsCut) {
    const ParamValues live = live_params();
    const std::vector<float> input = noise(12000, 0.25f, 9);
    std::vector<float> reference;
    for (const std::size_t block : {256u, 128u, 37u, 1u}) {
        auto effect = make();
        ASSERT_TRUE(effect);
        for (const ParamValue& p : live) {  // a glide that crosses many control positions
            effect->set_param(p.index, p.value * 0.5f + 0.1f);
        }
        std::vector<float> output = input;
        render(*effect, output, block);
        if (reference.empty()) {
            reference = output;
        } else {
            EXPECT_EQ(output, reference) << "blocks of " << block;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Registered, EffectBench, ::testing::ValuesIn(subjects()), [](const auto& info) {
        std::string name = info.param.id + "_" + std::to_string(info.index);
        std::replace_if(
            name.begin(), name.end(),
            [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

}  // namespace
}  // namespace qm::effects::bench
