// Time of the baby voice's analyzer per 240-sample hop on speech-like input, with the median
// and 99th percentile as counters ("p50_us", "p99_us"). The whole baby hop has 4 ms at 48 kHz;
// the analyzer's share should stay under 1.5 ms at the 99th percentile.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include <quillmarsh/effects/baby/world_analyzer.hpp>

namespace {

using qm::effects::baby::WorldAnalyzer;
using qm::effects::baby::WorldAnalyzerConfig;

constexpr std::size_t kHop = 240;
constexpr std::size_t kLength = 48000 * 4;

// Syllables of a voiced tone (falling 1/k harmonics up to 8 kHz, a slight vibrato) with short
// pauses over a faint noise floor.
std::vector<float> speech_like(double f0) {
    std::vector<float> x(kLength);
    std::uint32_t state = 22222u;
    double phase = 0.0;
    for (std::size_t i = 0; i < kLength; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        const double syllable = std::max(0.0, std::sin(2.0 * std::numbers::pi * 3.0 * t));
        phase += 2.0 * std::numbers::pi * f0 *
                 (1.0 + 0.02 * std::sin(2.0 * std::numbers::pi * 5.0 * t)) / 48000.0;
        double tone = 0.0;
        for (int k = 1; f0 * k < 8000.0; ++k) {
            tone += std::sin(phase * k) / k;
        }
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const double noise = static_cast<double>(state) / 4294967296.0 - 0.5;
        x[i] = static_cast<float>(0.2 * syllable * tone + 1e-3 * noise);
    }
    return x;
}

void BM_WorldAnalyzerHop(benchmark::State& state) {
    const std::vector<float> x = speech_like(static_cast<double>(state.range(0)));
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
    if (!hop_us.empty()) {
        std::ranges::sort(hop_us);
        state.counters["p50_us"] = hop_us[hop_us.size() / 2];
        state.counters["p99_us"] = hop_us[std::min(hop_us.size() - 1, hop_us.size() * 99 / 100)];
    }
}
BENCHMARK(BM_WorldAnalyzerHop)->Arg(150)->Arg(450)->UseManualTime()->MinTime(3.0);

}  // namespace
