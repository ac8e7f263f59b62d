// The baby analyzer's correlation period checks on their own: one iteration runs the lag
// searches and near-period checks a voiced frame may ask for, at four pitches, on speech-like
// input held in the histories.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "baby/analysis_signals.hpp"
#include "speech_like.hpp"

namespace {

using qm::effects::baby::AnalysisSignals;

void BM_AnalysisSignalsPeriodChecks(benchmark::State& state) {
    const std::vector<float> x = qm::bench::speech_like(150.0, 48000);
    AnalysisSignals signals(0.03, 480);
    for (const float v : x) {
        signals.push(static_cast<double>(v));
    }
    const std::uint64_t t = signals.total_samples();
    const std::uint64_t c = t - 1019;
    for (auto _ : state) {
        double sum = 0.0;
        for (const double f0 : {90.0, 150.0, 220.0, 330.0}) {
            sum += signals.periodicity_at(c, t, f0);
            sum += signals.periodicity_near(c, t, f0);
            sum += signals.periodicity_near(t, t, f0);
            sum += signals.search_period(c, t, f0, 2.0).correlation;
            sum += signals.refine_period(t, t, f0, 4.0).correlation;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_AnalysisSignalsPeriodChecks)->Unit(benchmark::kMicrosecond);

}  // namespace
