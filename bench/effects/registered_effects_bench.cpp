// Cost of every registered effect at its default settings: 48 kHz, 128-frame blocks, on a
// speech-level noise input. Reports ns per sample ("ns_per_sample"), the share of one core at
// 48 kHz ("core_percent") and the worst blocks ("p99_block_us", "max_block_us"; a 128-frame block
// lasts 2,667 µs). Each effect should stay under 2 % of one core, about 400 ns per sample (the
// underwater effect also with all 24 of its bubble voices sounding), and its worst block under a
// quarter of the block. Settings the defaults do not reach (other modes, the costlier choices)
// are measured again from the table of extra runs: on noise, on talk with pauses for effects
// that react to a gate closing or a phrase ending, on a sung tone for effects that only work
// hard on a voice, or on recorded speech (spectral effects cost more on noise, whose spectrum is
// all peaks).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <quillmarsh/effects/effect_registry.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/testing/speech.hpp>

#include "time_percentiles.hpp"
#include "underwater.hpp"

namespace {

constexpr std::size_t kBlock = 128;
constexpr float kRate = 48000.0f;

const qm::effects::EffectRegistry& registry() {
    static const qm::effects::EffectRegistry r =
        qm::effects::EffectRegistry::with_builtin_effects();
    return r;
}

std::vector<float> speech_level_noise(std::size_t count) {
    std::vector<float> x(count);
    std::uint32_t state = 12345u;
    for (float& v : x) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = 0.2f * (2.0f * static_cast<float>(state >> 8) * 0x1.0p-24f - 1.0f);
    }
    return x;
}

// Four seconds: 1.2 s of talk, 0.8 s of pause, twice.
std::vector<float> talk_with_pauses() {
    std::vector<float> x = speech_level_noise(kBlock * 1500);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i % 96000 >= 57600) {
            x[i] = 0.0f;
        }
    }
    return x;
}

// A sung voice: a buzzy tone (ten harmonics) that moves between notes and wavers around them,
// so a pitch corrector keeps choosing and gliding.
std::vector<float> sung_tone(std::size_t count) {
    std::vector<float> x(count);
    double phase = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double note = 57.0 + 3.0 * std::floor(std::fmod(t * 2.0, 4.0)) +
                            0.4 * std::sin(2.0 * std::numbers::pi * 5.0 * t);
        phase += 2.0 * std::numbers::pi * 440.0 * std::exp2((note - 69.0) / 12.0) / kRate;
        double v = 0.0;
        for (int h = 1; h <= 10; ++h) {
            v += std::sin(h * phase) / h;
        }
        x[i] = static_cast<float>(0.1 * v);
    }
    return x;
}

// Times `effect` on `input` block by block; `before_block` runs before each block, outside the
// timing.
template <class BeforeBlock>
void measure_blocks(benchmark::State& state, qm::audio::Effect& effect,
                    const std::vector<float>& input, BeforeBlock before_block) {
    std::vector<float> block(kBlock);
    std::vector<double> block_us;
    block_us.reserve(1 << 18);
    std::uint64_t position = 0;
    std::size_t at = 0;
    for (auto _ : state) {
        before_block();
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), kBlock, block.begin());
        const auto start = std::chrono::steady_clock::now();
        effect.process({.position = position, .frames = kBlock, .sample_rate = kRate}, block);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(block.data());
        state.SetIterationTime(seconds);
        if (block_us.size() < block_us.capacity()) {
            block_us.push_back(seconds * 1e6);
        }
        position += kBlock;
        at = (at + kBlock) % input.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
    if (!block_us.empty()) {
        double total = 0.0;
        for (double us : block_us) {
            total += us;
        }
        const double ns_per_sample = total * 1e3 / static_cast<double>(block_us.size() * kBlock);
        state.counters["ns_per_sample"] = ns_per_sample;
        state.counters["core_percent"] = ns_per_sample * kRate * 1e-7;
        qm::bench::set_percentiles(state, block_us, {.p99 = "p99_block_us", .max = "max_block_us"});
    }
}

void BM_EffectBlock(benchmark::State& state, const qm::effects::EffectFactory* factory,
                    const qm::JsonValue& settings, const std::vector<float>& input) {
    auto created = factory->create(settings, {.max_block = kBlock, .sample_rate = kRate});
    if (!created) {
        state.SkipWithError("the effect could not be prepared");
        return;
    }
    measure_blocks(state, **created, input, [] {});
}

// The underwater effect's worst case: all 24 bubble voices sounding in every block.
void BM_UnderwaterAllBubbles(benchmark::State& state) {
    const qm::effects::EffectFactory* factory = registry().find("underwater");
    if (factory == nullptr) {
        state.SkipWithError("no underwater effect");
        return;
    }
    auto created = factory->create(qm::JsonValue(qm::JsonObject{}),
                                   {.max_block = kBlock, .sample_rate = kRate});
    auto* underwater =
        created ? dynamic_cast<qm::effects::UnderwaterEffect*>(created->get()) : nullptr;
    if (underwater == nullptr) {
        state.SkipWithError("the effect could not be prepared");
        return;
    }
    measure_blocks(state, *underwater, speech_level_noise(kBlock * 375), [underwater] {
        while (underwater->core().bubbles.active_count() < qm::effects::BubbleBank::kVoices) {
            underwater->spawn_bubble(0, 1.0f, 150.0f, 900.0f);
        }
    });
}
BENCHMARK(BM_UnderwaterAllBubbles)->UseManualTime();

// One more run of a registered effect, named BM_EffectBlock/<id>/<name>.
struct ExtraRun {
    const char* id;
    const char* name;
    const char* settings;
    enum class Input { Noise, TalkWithPauses, Sung, Speech };
    Input input = Input::Noise;
    bool also_on_speech = false;  // once more on recorded speech, named <name>/speech
};

const ExtraRun kExtraRuns[] = {
    // The chords add carriers.
    {.id = "robot", .name = "fifth", .settings = R"({"chord": "fifth"})"},
    {.id = "robot", .name = "octave", .settings = R"({"chord": "octave"})"},
    {.id = "robot", .name = "minor", .settings = R"({"chord": "minor"})"},
    {.id = "pitch-snap", .name = "voice", .settings = "{}", .input = ExtraRun::Input::Sung},
    {.id = "pitch-snap",
     .name = "voice_harmony",
     .settings = R"({"harmony": "third"})",
     .input = ExtraRun::Input::Sung},
    // The walkie renders a whole squelch burst in the block where its gate closes.
    {.id = "radio",
     .name = "walkie",
     .settings = R"({"mode": "walkie"})",
     .input = ExtraRun::Input::TalkWithPauses},
    {.id = "radio", .name = "broadcast", .settings = R"({"mode": "radio"})"},
    // Phrases schedule the howls; a pause ends a stretch of talk.
    {.id = "radio",
     .name = "megaphone",
     .settings = R"({"mode": "megaphone", "feedback": 1})",
     .input = ExtraRun::Input::TalkWithPauses},
    // Every algorithm of the pitch effects and the giant's heaviest path, on noise and on speech.
    {.id = "high-pitch",
     .name = "tone-compat",
     .settings = R"({"algorithm": "tone-compat", "pitch": 7})",
     .also_on_speech = true},
    {.id = "high-pitch",
     .name = "signalsmith",
     .settings = R"({"algorithm": "signalsmith", "pitch": 7})",
     .also_on_speech = true},
    {.id = "high-pitch",
     .name = "natural",
     .settings = R"({"algorithm": "natural", "pitch": 7, "formant": 2})",
     .also_on_speech = true},
    {.id = "low-pitch",
     .name = "tone-compat",
     .settings = R"({"algorithm": "tone-compat", "pitch": -5})",
     .also_on_speech = true},
    {.id = "low-pitch",
     .name = "signalsmith",
     .settings = R"({"algorithm": "signalsmith", "pitch": -5})",
     .also_on_speech = true},
    {.id = "low-pitch",
     .name = "natural",
     .settings = R"({"algorithm": "natural", "pitch": -12, "formant": -2})",
     .also_on_speech = true},
    {.id = "giant",
     .name = "demon",
     .settings = R"({"character": "demon", "size": -12, "grit": 0.8})",
     .also_on_speech = true},
};

const std::vector<float>& input_of(ExtraRun::Input input) {
    static const std::vector<float> noise = speech_level_noise(kBlock * 375);  // one second
    static const std::vector<float> talk = talk_with_pauses();
    static const std::vector<float> voice = sung_tone(kBlock * 375 * 4);
    static const std::vector<float> speech = [] {
        std::vector<float> x = qm::testing::speech(qm::testing::SpeechVoice::Male);
        x.resize(x.size() / kBlock * kBlock);
        return x;
    }();
    switch (input) {
        case ExtraRun::Input::Speech:
            return speech.empty() ? noise : speech;
        case ExtraRun::Input::TalkWithPauses:
            return talk;
        case ExtraRun::Input::Sung:
            return voice;
        case ExtraRun::Input::Noise:
            break;
    }
    return noise;
}

// One benchmark per registered effect, so a new effect is measured by being registered.
const bool registered = [] {
    static const qm::JsonValue defaults(qm::JsonObject{});
    for (const auto& factory : registry().factories()) {
        if (factory->is_async()) {
            // Its host only moves samples to a worker, and only in real time does that show
            // what a callback costs: baby_processor_bench.cpp measures it so.
            continue;
        }
        const std::string name = "BM_EffectBlock/" + std::string(factory->id());
        benchmark::RegisterBenchmark(name.c_str(), BM_EffectBlock, factory.get(), defaults,
                                     input_of(ExtraRun::Input::Noise))
            ->UseManualTime();
        for (const ExtraRun& run : kExtraRuns) {
            if (factory->id() != run.id) {
                continue;
            }
            const auto settings = qm::read_json(run.settings);
            if (!settings) {
                continue;
            }
            benchmark::RegisterBenchmark((name + "/" + run.name).c_str(), BM_EffectBlock,
                                         factory.get(), *settings, input_of(run.input))
                ->UseManualTime();
            if (run.also_on_speech) {
                benchmark::RegisterBenchmark((name + "/" + run.name + "/speech").c_str(),
                                             BM_EffectBlock, factory.get(), *settings,
                                             input_of(ExtraRun::Input::Speech))
                    ->UseManualTime();
            }
        }
    }
    return true;
}();

}  // namespace
