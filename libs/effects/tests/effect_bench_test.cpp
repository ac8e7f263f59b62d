// Properties every registered effect must have, whatever it does to the sound. A new effect
// joins by being registered; a row below only says how to look at it where the defaults do not
// show a plain delay.
#include "effect_bench.hpp"

#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/domain/param_spec.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_writer.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>

namespace qm::effects::bench {
namespace {

const audio::ProcessConfig kBenchConfig{
    .max_block = 256, .sample_rate = kRate, .callback_frames = 256};

struct BenchRule {
    std::string_view id;
    // Settings under which the output is the input delayed (and filtered or shaped). The latency
    // check runs at each, and again with each other parameter of the kind's list moved, one at
    // a time, to the ends of its range or to each of its choices.
    std::vector<std::string_view> delay_settings = {"{}"};
    // Parameters the latency check leaves as the delay settings have them: any other value
    // makes the output something other than a delay of the input (a transposition, a gate that
    // never opens).
    std::vector<std::string_view> held = {};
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
    // At 0 semitones (and, with "natural", formants unmoved) each algorithm passes the voice
    // through unchanged but for its delay (and the tone stage of "natural" upwards); any other
    // pitch or formant shift is no delay of the input.
    BenchRule{.id = "high-pitch",
              .delay_settings = {"{}", R"({"algorithm": "tone-compat"})",
                                 R"({"algorithm": "natural", "formant": 0})"},
              .held = {"pitch", "algorithm", "formant"},
              .variants = {R"({"algorithm": "tone-compat", "pitch": 7})",
                           R"({"algorithm": "signalsmith", "pitch": 12})",
                           R"({"algorithm": "natural", "pitch": 7, "formant": 3})"}},
    BenchRule{.id = "low-pitch",
              .delay_settings = {"{}", R"({"algorithm": "tone-compat"})",
                                 R"({"algorithm": "natural", "formant": 0})"},
              .held = {"pitch", "algorithm", "formant"},
              .variants = {R"({"algorithm": "tone-compat", "pitch": -5})",
                           R"({"algorithm": "signalsmith", "pitch": -12})",
                           R"({"algorithm": "natural", "pitch": -7, "formant": -2})"}},
    BenchRule{.id = "censor",
              .output_follows_input = false,
              .variants = {R"({"threshold": 0.05, "volume": 1})"}},
    BenchRule{.id = "crunch",
              .variants = {R"({"oversample": "2x", "distortion": 60})",
                           R"({"oversample": "4x", "distortion": 60})"}},
    // At 0 Hz the vibrato stands still; at depth 0 it sweeps nothing.
    BenchRule{.id = "wobble", .delay_settings = {R"({"depth": 0})", R"({"frequency": 0})"}},
    // Unshifted, the output is the input through the 90-degree all-pass pair, which is far
    // from linear-phase: its group delay reaches about a millisecond at the bottom of the band,
    // where broadband noise correlates most. The reported 2 samples is the delay at the top of
    // the voice band.
    BenchRule{
        .id = "intergalactic", .delay_settings = {R"({"frequency": 0})"}, .latency_tolerance = 48},
    // The band-pass is minimum-phase: the latency names the peak of its impulse response, and
    // broadband noise correlates most strongly within a few samples of it. Its control reaches
    // down to 200 Hz; below that (a stored 20 Hz) the band rings for tens of milliseconds, and a
    // third of a second of noise cannot tell its loudest lobe from the next, half a period away.
    BenchRule{.id = "vintage",
              .delay_settings = {"{}", R"({"frequency": 200})", R"({"frequency": 20000})"},
              .held = {"frequency"},
              .latency_tolerance = 4},
    // With mix 0 the output is the voice delayed to line up with the vocoder's bands.
    BenchRule{.id = "robot",
              .delay_settings = {R"({"mix": 0})"},
              .variants = {R"({"chord": "fifth"})", R"({"chord": "octave", "note": 440})",
                           R"({"chord": "minor", "note": 55, "mix": 0.5})"}},
    // Without the wobble and the bubbles the voice path is filters, a fixed delay and a
    // compressor; its latency names the peak of the filters' impulse response.
    BenchRule{.id = "underwater",
              .delay_settings = {R"({"gurgle": 0, "bubbles": 0})"},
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
              .delay_settings = {R"({"static": 0})", R"({"mode": "megaphone"})"},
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
    BenchRule{.id = "room", .delay_settings = {R"({"mix": 0})"}, .decay_floor_db = -80.0f},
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

// The settings text `base` with `key` set to `value`, written canonically.
std::string with_member(const JsonValue& base, std::string_view key, JsonValue value) {
    JsonValue moved = base;
    if (JsonObject* members = moved.as_object()) {
        members->insert_or_assign(std::string(key), std::move(value));
    }
    return write_canonical(moved);
}

// The values the latency check moves a parameter to: both ends of a range, every choice.
std::vector<JsonValue> extremes(const domain::ParamSpec& spec) {
    std::vector<JsonValue> values;
    if (const domain::RangeParam* range = spec.range()) {
        values.emplace_back(range->value_min);
        values.emplace_back(range->value_max);
    } else if (const domain::ChoiceParam* choice = spec.choice()) {
        for (const domain::ParamChoice& option : choice->choices) {
            values.emplace_back(option.key);
        }
    }
    return values;
}

// Every effect whose output carries its input, at each of its delay settings and at each of
// those with one parameter moved to an extreme.
std::vector<Subject> latency_subjects() {
    std::vector<Subject> all;
    const auto add = [&all](const std::string& id, std::string params) {
        const Subject subject{id, std::move(params)};
        if (std::ranges::none_of(all, [&](const Subject& s) {
                return s.id == subject.id && s.params == subject.params;
            })) {
            all.push_back(subject);
        }
    };
    for (const std::string& id : registered_ids()) {
        const BenchRule rule = rule_for(id);
        if (!rule.output_follows_input) {
            continue;
        }
        for (std::string_view text : rule.delay_settings) {
            const JsonValue base = read_json(text).value_or(JsonValue(JsonObject{}));
            add(id, write_canonical(base));
            for (const domain::ParamSpec& spec : domain::EffectId::from_id(id).param_specs()) {
                if (base.as_object()->contains(spec.key) ||
                    std::ranges::find(rule.held, spec.key) != rule.held.end()) {
                    continue;
                }
                for (JsonValue& value : extremes(spec)) {
                    add(id, with_member(base, spec.key, std::move(value)));
                }
            }
        }
    }
    return all;
}

class EffectBench : public ::testing::TestWithParam<Subject> {
  protected:
    const std::string& id() const { return GetParam().id; }
    std::unique_ptr<audio::Effect> make() { return make(GetParam().params); }
    std::unique_ptr<audio::Effect> make(std::string_view text) {
        return make_effect(id(), settings(text), kBenchConfig);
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

using EffectLatency = ::testing::TestWithParam<Subject>;

TEST_P(EffectLatency, ReportedLatencyIsTheMeasuredDelay) {
    const BenchRule rule = rule_for(GetParam().id);
    auto effect = make_effect(GetParam().id, settings(GetParam().params), kBenchConfig);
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

TEST_P(EffectBench, NonFiniteOrHugeInputNeverLeavesBrokenOutput) {
    auto effect = make();
    ASSERT_TRUE(effect);
    std::vector<float> signal = noise(4096, 0.25f);
    const std::array<float, 5> bad = {std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
    for (std::size_t i = 0; i < 256; ++i) {
        signal[1000 + i] = bad[i % bad.size()];
    }
    // Then a hummed 200 Hz tone at absurd but finite levels (the engine's input gain reaches
    // about 1e37), long enough to fill the spectral shifters' frames: their spectra overflow.
    for (const float scale : {1e18f, 1e37f}) {
        for (std::size_t i = 0; i < 6144; ++i) {
            signal.push_back(scale * 0.5f *
                             static_cast<float>(std::sin(2.0 * std::numbers::pi * 200.0 *
                                                         static_cast<double>(i) / kRate)));
        }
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

// "wobble_3" for the fourth subject of wobble.
std::string subject_name(const ::testing::TestParamInfo<Subject>& info) {
    std::string name = info.param.id + "_" + std::to_string(info.index);
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Registered, EffectBench, ::testing::ValuesIn(subjects()), subject_name);
INSTANTIATE_TEST_SUITE_P(AtExtremes, EffectLatency, ::testing::ValuesIn(latency_subjects()),
                         subject_name);

}  // namespace
}  // namespace qm::effects::bench
