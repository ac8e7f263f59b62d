// The baby voice's cost. BM_BabyProcessorHop: time of BabyProcessor::process_frame per 240-sample
// hop at the default settings over one minute of speech-like input, as "p50_us", "p99_us" and
// "max_us"; a hop has 5 ms at 48 kHz, the target is a p99 under 1 ms (budget 4 ms).
// BM_BabyHostAudioThread: the audio-thread side of the "baby" effect from the registry (its
// asynchronous host moving samples to and from the worker), fed in real time for ten seconds,
// as "ns_per_sample", "p99_block_us" and "max_block_us"; "missing_samples" counts wet samples
// the worker did not deliver in time.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <quillmarsh/effects/effect_registry.hpp>

#include "baby/baby_processor.hpp"
#include "speech_like.hpp"
#include "time_percentiles.hpp"

namespace {

using qm::effects::baby::BabyProcessor;

constexpr std::size_t kHop = BabyProcessor::kHop;
constexpr std::size_t kMinuteOfHops = 60 * 48000 / kHop;

void BM_BabyProcessorHop(benchmark::State& state) {
    const std::vector<float> input =
        qm::bench::speech_like(static_cast<double>(state.range(0)), kMinuteOfHops * kHop);
    auto processor = BabyProcessor::from_settings(qm::JsonValue(qm::JsonObject{}));
    std::vector<float> output(kHop);
    std::vector<double> hop_us;
    hop_us.reserve(kMinuteOfHops);
    std::size_t at = 0;
    for (auto _ : state) {
        const auto hop = std::span(input).subspan(at, kHop);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(processor->process_frame(hop, output));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (hop_us.size() < hop_us.capacity()) {
            hop_us.push_back(seconds * 1e6);
        }
        at = at + 2 * kHop <= input.size() ? at + kHop : 0;
    }
    qm::bench::set_percentiles(state, hop_us, {.p50 = "p50_us", .p99 = "p99_us", .max = "max_us"});
}
BENCHMARK(BM_BabyProcessorHop)
    ->Arg(120)
    ->Arg(220)
    ->UseManualTime()
    ->Iterations(kMinuteOfHops)
    ->Unit(benchmark::kMicrosecond);

void BM_BabyHostAudioThread(benchmark::State& state) {
    constexpr std::size_t kBlock = 128;
    constexpr float kRate = 48000.0f;
    const qm::effects::EffectRegistry registry =
        qm::effects::EffectRegistry::with_builtin_effects();
    auto created =
        registry.create("baby", qm::JsonValue(qm::JsonObject{}),
                        {.max_block = kBlock, .sample_rate = kRate, .callback_frames = kBlock});
    if (!created) {
        state.SkipWithError("the baby effect could not be prepared");
        return;
    }
    qm::audio::Effect& effect = *created->effect;
    effect.set_active(true);
    const std::vector<float> input = qm::bench::speech_like(150.0, 48000 * 4);
    std::vector<float> block(kBlock);
    std::vector<double> block_us;
    block_us.reserve(static_cast<std::size_t>(state.max_iterations));
    double total_us = 0.0;
    std::uint64_t position = 0;
    std::size_t at = 0;
    const auto period = std::chrono::duration<double>(kBlock / static_cast<double>(kRate));
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), kBlock, block.begin());
        const auto start = std::chrono::steady_clock::now();
        effect.process({.position = position, .frames = kBlock, .sample_rate = kRate}, block);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(block.data());
        state.SetIterationTime(seconds);
        block_us.push_back(seconds * 1e6);
        total_us += seconds * 1e6;
        position += kBlock;
        at = (at + 2 * kBlock <= input.size()) ? at + kBlock : 0;
        // Real time, as a device callback would come.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(next);
    }
    state.counters["ns_per_sample"] =
        total_us * 1e3 / static_cast<double>(block_us.size() * kBlock);
    qm::bench::set_percentiles(state, block_us, {.p99 = "p99_block_us", .max = "max_block_us"});
    state.counters["missing_samples"] =
        static_cast<double>(effect.shared_status()->missing_samples.load());
}
BENCHMARK(BM_BabyHostAudioThread)->UseManualTime()->Iterations(3750);  // ten seconds

}  // namespace
