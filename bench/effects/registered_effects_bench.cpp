// Cost of every registered effect at its default settings (and of the settings listed in
// kSettingVariants, also on recorded speech): 48 kHz, 128-frame blocks, on a speech-level noise
// input. Spectral effects cost more on noise, whose spectrum is all peaks. Reports ns per
// sample ("ns_per_sample"), the share of one core at 48 kHz ("core_percent") and the worst
// blocks ("p99_block_us", "max_block_us"; a 128-frame block lasts 2,667 µs). Each effect
// should stay under 2 % of one core, about 400 ns per sample.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <quillmarsh/effects/effect_registry.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/testing/speech.hpp>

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

// Settings worth measuring beside the defaults: every algorithm of the pitch effects and the
// giant's heaviest path.
struct SettingVariant {
    const char* id;
    const char* settings;
};
constexpr SettingVariant kSettingVariants[] = {
    {"high-pitch", R"({"algorithm": "tone-compat", "pitch": 7})"},
    {"high-pitch", R"({"algorithm": "signalsmith", "pitch": 7})"},
    {"high-pitch", R"({"algorithm": "natural", "pitch": 7, "formant": 2})"},
    {"low-pitch", R"({"algorithm": "tone-compat", "pitch": -5})"},
    {"low-pitch", R"({"algorithm": "signalsmith", "pitch": -5})"},
    {"low-pitch", R"({"algorithm": "natural", "pitch": -12, "formant": -2})"},
    {"giant", R"({"character": "demon", "size": -12, "grit": 0.8})"},
};

// One second of noise, or the male speech sentence.
enum class Input { Noise, Speech };

const std::vector<float>& input_signal(Input which) {
    static const std::vector<float> noise = speech_level_noise(kBlock * 375);
    static const std::vector<float> speech = [] {
        std::vector<float> x = qm::testing::speech(qm::testing::SpeechVoice::Male);
        x.resize(x.size() / kBlock * kBlock);
        return x;
    }();
    return which == Input::Speech && !speech.empty() ? speech : noise;
}

void BM_EffectBlock(benchmark::State& state, const qm::effects::EffectFactory* factory,
                    const char* settings_text, Input which) {
    auto settings = qm::read_json(settings_text);
    if (!settings) {
        state.SkipWithError("the settings do not parse");
        return;
    }
    auto created = factory->create(*settings, {.max_block = kBlock, .sample_rate = kRate});
    if (!created) {
        state.SkipWithError("the effect could not be prepared");
        return;
    }
    qm::audio::Effect& effect = **created;
    const std::vector<float>& input = input_signal(which);
    std::vector<float> block(kBlock);
    std::vector<double> block_us;
    block_us.reserve(1 << 18);
    std::uint64_t position = 0;
    std::size_t at = 0;
    for (auto _ : state) {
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
        std::ranges::sort(block_us);
        double total = 0.0;
        for (double us : block_us) {
            total += us;
        }
        const double ns_per_sample = total * 1e3 / static_cast<double>(block_us.size() * kBlock);
        state.counters["ns_per_sample"] = ns_per_sample;
        state.counters["core_percent"] = ns_per_sample * kRate * 1e-7;
        state.counters["p99_block_us"] =
            block_us[std::min(block_us.size() - 1, block_us.size() * 99 / 100)];
        state.counters["max_block_us"] = block_us.back();
    }
}

// One benchmark per registered effect, so a new effect is measured by being registered.
const bool registered = [] {
    for (const auto& factory : registry().factories()) {
        benchmark::RegisterBenchmark(("BM_EffectBlock/" + std::string(factory->id())).c_str(),
                                     BM_EffectBlock, factory.get(), "{}", Input::Noise)
            ->UseManualTime();
    }
    for (const SettingVariant& variant : kSettingVariants) {
        if (const auto* factory = registry().find(variant.id)) {
            const std::string name =
                "BM_EffectBlock/" + std::string(variant.id) + " " + variant.settings;
            benchmark::RegisterBenchmark((name + "/noise").c_str(), BM_EffectBlock, factory,
                                         variant.settings, Input::Noise)
                ->UseManualTime();
            benchmark::RegisterBenchmark((name + "/speech").c_str(), BM_EffectBlock, factory,
                                         variant.settings, Input::Speech)
                ->UseManualTime();
        }
    }
    return true;
}();

}  // namespace
