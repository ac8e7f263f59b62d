// Time of the baby voice's analyzer per 240-sample hop on speech-like input, with the median
// and 99th percentile as counters ("p50_us", "p99_us"). The whole baby hop has 4 ms at 48 kHz;
// the analyzer's share should stay under 1.5 ms at the 99th percentile.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "baby/world_analyzer.hpp"
#include "speech_like.hpp"
#include "time_percentiles.hpp"

namespace {

using qm::effects::baby::WorldAnalyzer;
using qm::effects::baby::WorldAnalyzerConfig;

constexpr std::size_t kHop = 240;
constexpr std::size_t kLength = 48000 * 4;

void BM_WorldAnalyzerHop(benchmark::State& state) {
    const std::vector<float> x =
        qm::bench::speech_like(static_cast<double>(state.range(0)), kLength);
    WorldAnalyzer analyzer(WorldAnalyzerConfig{}, false, 0.0f);
    std::vector<double> hop_us;
    hop_us.reserve(1 << 16);
    std::size_t at = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(analyzer.analyze(std::span(x).subspan(at, kHop)));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const double seconds = std::chrono::duration<double>(elapsed).count();
        state.SetIterationTime(seconds);
        if (hop_us.size() < hop_us.capacity()) {
            hop_us.push_back(seconds * 1e6);
        }
        at += kHop;
        if (at + kHop > x.size()) {
            at = 0;
        }
    }
    qm::bench::set_percentiles(state, hop_us, {.p50 = "p50_us", .p99 = "p99_us"});
}
BENCHMARK(BM_WorldAnalyzerHop)->Arg(150)->Arg(450)->UseManualTime()->MinTime(3.0);

}  // namespace
