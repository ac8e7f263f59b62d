#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bridge_simulation.hpp"
#include "clock_bridge.hpp"

namespace {

using namespace qm::audio;

// One producer and one consumer callback of 10 ms per iteration; the figure is the time per
// consumer (output) sample, push included.
void BM_BridgeCostPerSample(benchmark::State& state) {
    const auto producer_rate = static_cast<std::uint32_t>(state.range(0));
    const auto consumer_rate = static_cast<std::uint32_t>(state.range(1));
    const BridgeEnds ends{producer_rate, producer_rate / 100, consumer_rate, consumer_rate / 100,
                          false};
    auto status = std::make_shared<qm::engine::EngineStatus>();
    auto made = ClockBridge::create(BridgeTuning{}, BridgeKind::Input, ends, status);
    auto producer = std::move(made->first);
    auto consumer = std::move(made->second);
    std::vector<float> in(ends.producer_period, 0.25f), out(ends.consumer_period);
    std::uint64_t now = 0;
    for (auto _ : state) {
        producer.push(in, now);
        consumer.pull(out, now + 3'000'000);
        benchmark::DoNotOptimize(out.data());
        now += 10'000'000;
    }
    state.SetItemsProcessed(state.iterations() * ends.consumer_period);
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations() * ends.consumer_period),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BridgeCostPerSample)->Args({48000, 44100})->Args({44100, 48000})->Args({48000, 48000});

// Simulated seconds until the published drift stays within 2 % of the true clock error and the
// smoothed fill within a quarter period of its target (checked over the following 10 s).
void BM_ConvergenceTime(benchmark::State& state) {
    const double ppm = static_cast<double>(state.range(0));
    double converged_at = 0.0;
    for (auto _ : state) {
        simulation::BridgeSimulation sim({.producer_ppm = ppm});
        double candidate = -1.0;
        sim.run(600.0, [&](const simulation::BridgeSample& s) {
            const double drift = s.status->drift_input_ppm.load();
            const double fill = s.status->input_fill.load();
            const bool inside =
                std::abs(drift - ppm) <= 0.02 * std::abs(ppm) && std::abs(fill - 1056.0) <= 120.0;
            if (!inside) {
                candidate = -1.0;
            } else if (candidate < 0.0) {
                candidate = s.seconds;
            }
            return candidate < 0.0 || s.seconds - candidate < 10.0;
        });
        converged_at = candidate;
    }
    state.counters["simulated_seconds"] = converged_at;
}
BENCHMARK(BM_ConvergenceTime)
    ->Arg(100)
    ->Arg(-100)
    ->Arg(500)
    ->Arg(-500)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
