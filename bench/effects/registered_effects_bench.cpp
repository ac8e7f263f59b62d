// Cost of every registered effect at its default settings (and the robot at each chord): 48 kHz,
// 128-frame blocks, on a speech-level noise input. Reports ns per sample ("ns_per_sample") and the
// worst blocks ("p99_block_us", "max_block_us"). Each effect should stay under 2 % of one core,
// about 400 ns per sample; the underwater effect also with all 24 of its bubble voices sounding.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <quillmarsh/effects/effect_registry.hpp>
#include <quillmarsh/effects/underwater.hpp>
#include <quillmarsh/json/json_reader.hpp>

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

// Times `effect` block by block; `before_block` runs before each block, outside the timing.
template <class BeforeBlock>
void measure_blocks(benchmark::State& state, qm::audio::Effect& effect, BeforeBlock before_block) {
    const std::vector<float> input = speech_level_noise(kBlock * 375);  // one second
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
        std::ranges::sort(block_us);
        double total = 0.0;
        for (double us : block_us) {
            total += us;
        }
        state.counters["ns_per_sample"] =
            total * 1e3 / static_cast<double>(block_us.size() * kBlock);
        state.counters["p99_block_us"] =
            block_us[std::min(block_us.size() - 1, block_us.size() * 99 / 100)];
        state.counters["max_block_us"] = block_us.back();
    }
}

std::unique_ptr<qm::audio::Effect> create(const qm::effects::EffectFactory& factory,
                                          const char* settings, benchmark::State& state) {
    const auto parsed = qm::read_json(settings);
    if (!parsed) {
        state.SkipWithError("the settings do not parse");
        return nullptr;
    }
    auto created = factory.create(*parsed, {.max_block = kBlock, .sample_rate = kRate});
    if (!created) {
        state.SkipWithError("the effect could not be prepared");
        return nullptr;
    }
    return std::move(*created);
}

void BM_EffectBlock(benchmark::State& state, const qm::effects::EffectFactory* factory,
                    const char* settings) {
    if (auto effect = create(*factory, settings, state)) {
        measure_blocks(state, *effect, [] {});
    }
}

// The underwater effect's worst case: all 24 bubble voices sounding in every block.
void BM_UnderwaterAllBubbles(benchmark::State& state) {
    const qm::effects::EffectFactory* factory = registry().find("underwater");
    auto effect = factory ? create(*factory, "{}", state) : nullptr;
    auto* underwater = dynamic_cast<qm::effects::UnderwaterEffect*>(effect.get());
    if (underwater == nullptr) {
        state.SkipWithError("no underwater effect");
        return;
    }
    measure_blocks(state, *underwater, [underwater] {
        while (underwater->core().bubbles.active_count() < qm::effects::BubbleBank::kVoices) {
            underwater->spawn_bubble(0, 1.0f, 150.0f, 900.0f);
        }
    });
}
BENCHMARK(BM_UnderwaterAllBubbles)->UseManualTime();

// One benchmark per registered effect, so a new effect is measured by being registered; the
// robot's chords add carriers, so each is measured too.
const bool registered = [] {
    for (const auto& factory : registry().factories()) {
        const std::string name = "BM_EffectBlock/" + std::string(factory->id());
        benchmark::RegisterBenchmark(name.c_str(), BM_EffectBlock, factory.get(), "{}")
            ->UseManualTime();
        if (factory->id() == "robot") {
            const std::pair<const char*, const char*> chords[] = {
                {"fifth", R"({"chord": "fifth"})"},
                {"octave", R"({"chord": "octave"})"},
                {"minor", R"({"chord": "minor"})"}};
            for (const auto& [chord, settings] : chords) {
                benchmark::RegisterBenchmark((name + "/" + chord).c_str(), BM_EffectBlock,
                                             factory.get(), settings)
                    ->UseManualTime();
            }
        }
    }
    return true;
}();

}  // namespace
