// Time per 240-sample hop (5 ms at 48 kHz) of each WORLD stage as the streaming analyzer and the
// baby chain call them, and of all of them together. The argument is the voice's f0 in Hz;
// 0 stands for white noise (unvoiced frames: CheapTrick at its default f0, synthesis of noise).

#include <cmath>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include <quillmarsh/dsp/world/cheaptrick.hpp>
#include <quillmarsh/dsp/world/d4c.hpp>
#include <quillmarsh/dsp/world/dio.hpp>
#include <quillmarsh/dsp/world/elementary.hpp>
#include <quillmarsh/dsp/world/stonemask.hpp>
#include <quillmarsh/dsp/world/synth.hpp>

namespace {

using namespace qm::dsp::world;

constexpr double kFs = 48000.0;
constexpr std::size_t kAnalysisWindow = 19200;  // 400 ms handed to StoneMask, CheapTrick, D4C
constexpr std::size_t kDioWindow = 4800;
constexpr std::size_t kLookahead = 1018;
// The frame centre within the analysis window: the newest sample lies the look-ahead beyond it.
constexpr std::size_t kCentre = kAnalysisWindow - kLookahead - 1;

// An /a/-like vowel at f0 (1 kHz-ish formants through a -6 dB per octave source), or noise.
std::vector<double> voice(double f0) {
    std::vector<double> x(kAnalysisWindow, 0.0);
    if (f0 <= 0.0) {
        std::uint32_t state = 2463534242u;
        for (double& v : x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            v = 0.1 * (static_cast<double>(state) / 4294967296.0 - 0.5);
        }
        return x;
    }
    const double formants[3][2] = {{700.0, 130.0}, {1220.0, 90.0}, {2600.0, 100.0}};
    for (int k = 1; f0 * k < 8000.0; ++k) {
        const double f = f0 * k;
        double gain = 0.1 / k;
        for (const auto& formant : formants) {
            const double f2 = formant[0] * formant[0];
            gain *= f2 / std::hypot(f2 - f * f, f * formant[1]);
        }
        const double w = 2.0 * std::numbers::pi * f / kFs;
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] += gain * std::sin(w * static_cast<double>(i) + 0.7 * k * k);
        }
    }
    return x;
}

struct Stages {
    Dio dio{48000, 60.0, 700.0, 2.0, 4, 4800};
    StoneMask stonemask{48000, 3603};
    CheapTrick cheaptrick{48000, 4096, -0.15, 0.0};
    D4c d4c{48000, 4096, 0.85};
    WorldSynthesizer synth{48000, 5.0, 4096, 64, 64};
    std::vector<double> candidates = std::vector<double>(8);
    std::vector<double> ratios = std::vector<double>(8);
    std::vector<double> envelope = std::vector<double>(2049);
    std::vector<double> aperiodicity = std::vector<double>(2049, 0.999999999999);
    std::vector<double> block = std::vector<double>(64);
    double sink = 0.0;

    double dio_f0(const std::vector<double>& x) {
        const std::span<const double> window = std::span(x).last(kDioWindow);
        const double position = static_cast<double>(kCentre - (kAnalysisWindow - kDioWindow)) / kFs;
        return dio.estimate(window, position, candidates, ratios).f0;
    }

    void d4c_frame(const std::vector<double>& x, double f0) {
        const double position = static_cast<double>(kCentre) / kFs;
        sink += d4c.love_train(x, position, f0);
        d4c.estimate(x, std::min(position, (kAnalysisWindow - 1) / kFs - 2.25 / std::max(f0, 47.0)),
                     f0, aperiodicity);
    }

    // The envelope and aperiodicity of the frame at the window's centre, as the synthesis gets
    // them.
    void estimate_frame(const std::vector<double>& x, double f0) {
        const double position = static_cast<double>(kCentre) / kFs;
        cheaptrick.estimate(x, position, f0, envelope);
        d4c.estimate(x, position, f0, aperiodicity);
    }

    // One frame into the synthesizer, then every block it will render.
    void synthesise(double f0) {
        synth.push_frame(f0, envelope, aperiodicity);
        while (synth.render(block)) {
            sink += block[0];
        }
    }
};

constexpr double kPosition = static_cast<double>(kCentre) / kFs;

// A voice's f0 moves from frame to frame, so CheapTrick and D4C rebuild their windows and
// lifters every frame: the benchmarks nudge f0 each iteration so they pay that too.
double wobbled(double f0, std::int64_t iteration) {
    return f0 * (1.0 + 1e-4 * static_cast<double>(iteration % 2));
}

void BM_WorldDio(benchmark::State& state) {
    Stages stages;
    const std::vector<double> x = voice(static_cast<double>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(stages.dio_f0(x));
    }
}

void BM_WorldStoneMask(benchmark::State& state) {
    Stages stages;
    const double f0 = static_cast<double>(state.range(0));
    const std::vector<double> x = voice(f0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(stages.stonemask.refine(x, kPosition, f0 * 1.01));
    }
}

void BM_WorldCheapTrick(benchmark::State& state) {
    Stages stages;
    const double f0 = static_cast<double>(state.range(0));
    const std::vector<double> x = voice(f0);
    std::int64_t iteration = 0;
    for (auto _ : state) {
        stages.cheaptrick.estimate(x, kPosition, wobbled(f0, iteration++), stages.envelope);
        benchmark::DoNotOptimize(stages.envelope.data());
    }
}

void BM_WorldD4c(benchmark::State& state) {
    Stages stages;
    const double f0 = static_cast<double>(state.range(0));
    const std::vector<double> x = voice(f0);
    std::int64_t iteration = 0;
    for (auto _ : state) {
        stages.d4c_frame(x, wobbled(f0, iteration++));
        benchmark::DoNotOptimize(stages.aperiodicity.data());
    }
}

void BM_WorldSynthesis(benchmark::State& state) {
    Stages stages;
    const double f0 = static_cast<double>(state.range(0));
    stages.estimate_frame(voice(f0), f0);
    for (auto _ : state) {
        stages.synthesise(f0);
    }
    benchmark::DoNotOptimize(stages.sink);
}

// One minimum-phase spectrum of a voiced pulse's periodic power, the synthesis's inner step (two
// per pulse).
void BM_WorldMinimumPhase(benchmark::State& state) {
    Stages stages;
    const double f0 = static_cast<double>(state.range(0));
    stages.estimate_frame(voice(f0), f0);
    MinimumPhase minimum_phase(4096);
    std::vector<Complex> out(2049);
    const std::span<double> power = minimum_phase.power();
    for (std::size_t b = 0; b < power.size(); ++b) {
        const double a = stages.aperiodicity[b];
        power[b] = stages.envelope[b] * (1.0 - a * a) + 1e-12;
    }
    for (auto _ : state) {
        minimum_phase.compute(out);
        benchmark::DoNotOptimize(out.data());
    }
}

// The logarithms of one such power spectrum: std::log (argument 0) against natural_logs (1).
void BM_WorldLogs(benchmark::State& state) {
    std::vector<double> power(2049);
    for (std::size_t b = 0; b < power.size(); ++b) {
        power[b] = 1e-12 + std::exp(-1e-2 * static_cast<double>(b)) *
                               (1.0 + std::sin(0.05 * static_cast<double>(b)));
    }
    std::vector<double> logs(power.size());
    for (auto _ : state) {
        if (state.range(0) == 0) {
            for (std::size_t b = 0; b < power.size(); ++b) {
                logs[b] = std::log(power[b]);
            }
        } else {
            natural_logs(power, logs);
        }
        benchmark::DoNotOptimize(logs.data());
    }
}

// Everything one hop of the baby chain runs for a frame of this f0.
void BM_WorldHop(benchmark::State& state) {
    Stages stages;
    const double f0 = static_cast<double>(state.range(0));
    const std::vector<double> x = voice(f0);
    std::int64_t iteration = 0;
    for (auto _ : state) {
        double frame_f0 = stages.dio_f0(x);
        if (frame_f0 > 0.0) {
            const double refined = stages.stonemask.refine(x, kPosition, frame_f0);
            frame_f0 = wobbled(refined > 0.0 ? refined : frame_f0, iteration++);
        }
        stages.cheaptrick.estimate(x, kPosition, frame_f0, stages.envelope);
        if (frame_f0 > 0.0) {
            stages.d4c_frame(x, frame_f0);
        } else {
            std::fill(stages.aperiodicity.begin(), stages.aperiodicity.end(), 0.999999999999);
        }
        stages.synthesise(frame_f0);
    }
    benchmark::DoNotOptimize(stages.sink);
}

void voice_f0s(benchmark::internal::Benchmark* b) {
    for (const int f0 : {80, 150, 300, 600}) {
        b->Arg(f0);
    }
    b->Unit(benchmark::kMicrosecond);
}

void voice_and_noise(benchmark::internal::Benchmark* b) {
    voice_f0s(b);
    b->Arg(0);
}

BENCHMARK(BM_WorldDio)->Apply(voice_and_noise);
BENCHMARK(BM_WorldStoneMask)->Apply(voice_f0s);
BENCHMARK(BM_WorldCheapTrick)->Apply(voice_and_noise);
BENCHMARK(BM_WorldD4c)->Apply(voice_f0s);
BENCHMARK(BM_WorldSynthesis)->Apply(voice_and_noise);
BENCHMARK(BM_WorldLogs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldMinimumPhase)->Arg(150)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldHop)->Apply(voice_and_noise);

}  // namespace
