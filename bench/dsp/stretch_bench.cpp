// Cost of the streaming stretch pitch shifter at 48 kHz with its default shape (2,048 / 512), fed
// as the engine feeds effects: 128-frame calls. Counters: "core_percent" is the share of one core
// that one second of audio takes; "worst_call_us" the slowest 128-frame call seen and
// "worst_call_budget_percent" that call against the block's real-time budget (2,667 µs);
// "p999_call_budget_percent" the call that 99.9 % of calls stay under, against the same budget
// (on a loaded machine the slowest call is mostly a preemption, this one mostly the work).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include <quillmarsh/dsp/stretch/stretch_pitch_shifter.hpp>
#include <quillmarsh/testing/speech.hpp>

#ifdef QM_BENCH_RUBBERBAND
#include <rubberband/RubberBandStretcher.h>
#endif

namespace {

using qm::dsp::StretchPitchShifter;

constexpr float kRate = 48000.0f;
constexpr std::size_t kLength = 48000;  // one second
constexpr std::size_t kCall = 128;

// A sung vowel: harmonics of a 120 Hz voice with 5 Hz vibrato, shaped by two formant-like bumps
// and pulsing in syllables.
const std::vector<float>& sung_vowel() {
    static const std::vector<float> signal = [] {
        std::vector<float> s(kLength);
        double phase = 0.0;
        for (std::size_t i = 0; i < kLength; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double f0 = 120.0 * (1.0 + 0.02 * std::sin(2.0 * std::numbers::pi * 5.0 * t));
            phase += 2.0 * std::numbers::pi * f0 / kRate;
            double v = 0.0;
            for (int h = 1; h * f0 < 6000.0; ++h) {
                const double hz = h * f0;
                const double bump = 1.0 / (1.0 + std::pow((hz - 700.0) / 150.0, 2)) +
                                    0.5 / (1.0 + std::pow((hz - 1200.0) / 200.0, 2));
                v += (0.02 + bump) * std::sin(h * phase);
            }
            const double syllable = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 3.0 * t);
            s[i] = static_cast<float>(0.05 * v * syllable);
        }
        return s;
    }();
    return signal;
}

struct CallTimes {
    double worst_s = 0.0;
    double total_s = 0.0;
    double seconds = 0.0;
    std::vector<double> calls_s;

    void report(benchmark::State& state, std::size_t latency_samples) {
        const double budget_s = static_cast<double>(kCall) / kRate;
        state.counters["core_percent"] = 100.0 * total_s / seconds;
        state.counters["worst_call_us"] = worst_s * 1e6;
        state.counters["worst_call_budget_percent"] = 100.0 * worst_s / budget_s;
        if (!calls_s.empty()) {
            const auto at =
                calls_s.begin() + static_cast<std::ptrdiff_t>(calls_s.size() * 999 / 1000);
            std::nth_element(calls_s.begin(), at, calls_s.end());
            state.counters["p999_call_budget_percent"] = 100.0 * *at / budget_s;
        }
        state.counters["latency_samples"] = static_cast<double>(latency_samples);
    }
};

// Times `call(at)` for every 128-frame call over `length` samples of audio per iteration.
template <class Call>
CallTimes time_calls(benchmark::State& state, std::size_t length, Call&& call) {
    CallTimes times;
    for (auto _ : state) {
        for (std::size_t at = 0; at + kCall <= length; at += kCall) {
            const auto start = std::chrono::steady_clock::now();
            call(at);
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            times.worst_s = std::max(times.worst_s, took);
            times.total_s += took;
            times.calls_s.push_back(took);
        }
        times.seconds += static_cast<double>(length / kCall * kCall) / kRate;
    }
    return times;
}

// The input of a run: 0 the sung vowel, 1 and 2 the test programs' synthetic speech (male and
// female voice, 6.4 s).
const std::vector<float>& input_for(std::int64_t voice) {
    static const std::vector<float> male = qm::testing::speech(qm::testing::SpeechVoice::Male);
    static const std::vector<float> female = qm::testing::speech(qm::testing::SpeechVoice::Female);
    if (voice == 1) {
        return male;
    }
    return voice == 2 ? female : sung_vowel();
}

// The runs: semitones, formant mode (0 plain, 1 formants held), glide (1: the pitch moves every
// 16 samples), voice (see input_for).
void shift_cases(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"semitones", "formants", "glide", "voice"});
    for (const auto& args : {std::vector<std::int64_t>{7, 0, 0, 0},
                             {-5, 0, 0, 0},
                             {7, 1, 0, 0},
                             {-12, 1, 0, 0},
                             {12, 1, 1, 0},
                             {0, 0, 0, 0}}) {
        bench->Args(args);
    }
    for (const std::int64_t voice : {1, 2}) {
        for (const std::int64_t formants : {0, 1}) {
            for (const std::int64_t semitones : {-12, -5, 7, 12}) {
                bench->Args({semitones, formants, 0, voice});
            }
        }
    }
}

// semitones, formant mode (0 plain, 1 formants held), glide (1: the pitch moves every 16 samples).
void BM_StretchPitchShifter(benchmark::State& state) {
    const auto semitones = static_cast<float>(state.range(0));
    const bool keep_formants = state.range(1) != 0;
    const bool glide = state.range(2) != 0;
    StretchPitchShifter shifter(kRate, {.block_samples = 2048, .interval_samples = 512});
    shifter.set_transpose_semitones(semitones);
    shifter.set_formant_semitones(0.0f, keep_formants);
    const std::vector<float>& in = input_for(state.range(3));
    std::vector<float> out(kCall);
    CallTimes times = time_calls(state, in.size(), [&](std::size_t at) {
        if (glide) {
            for (std::size_t k = 0; k < kCall; k += 16) {
                const float wobble = std::sin(static_cast<float>(at + k) * 0.0005f);
                shifter.set_transpose_semitones(semitones + 2.0f * wobble);
                shifter.process(std::span(in).subspan(at + k, 16), std::span(out).subspan(k, 16));
            }
        } else {
            shifter.process(std::span(in).subspan(at, kCall), out);
        }
        benchmark::DoNotOptimize(out.data());
    });
    times.report(state, shifter.input_latency() + shifter.output_latency());
}
BENCHMARK(BM_StretchPitchShifter)->Apply(shift_cases);

#ifdef QM_BENCH_RUBBERBAND
// The same runs through Rubber Band's R3 engine in real-time mode (the yardstick).
void BM_RubberBandR3(benchmark::State& state) {
    using RubberBand::RubberBandStretcher;
    const auto semitones = static_cast<double>(state.range(0));
    const bool keep_formants = state.range(1) != 0;
    const bool glide = state.range(2) != 0;
    RubberBandStretcher::Options options =
        RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner;
    if (keep_formants) {
        options |= RubberBandStretcher::OptionFormantPreserved;
    }
    RubberBandStretcher stretcher(static_cast<std::size_t>(kRate), 1, options, 1.0,
                                  std::exp2(semitones / 12.0));
    stretcher.setMaxProcessSize(kCall);
    const std::vector<float>& in = input_for(state.range(3));
    std::vector<float> out(kCall);
    CallTimes times = time_calls(state, in.size(), [&](std::size_t at) {
        if (glide) {
            const double wobble = std::sin(static_cast<double>(at) * 0.0005);
            stretcher.setPitchScale(std::exp2((semitones + 2.0 * wobble) / 12.0));
        }
        const float* input = in.data() + at;
        stretcher.process(&input, kCall, false);
        const int available = stretcher.available();
        if (available > 0) {
            float* output = out.data();
            stretcher.retrieve(&output,
                               std::min<std::size_t>(kCall, static_cast<std::size_t>(available)));
        }
        benchmark::DoNotOptimize(out.data());
    });
    times.report(state, stretcher.getStartDelay());  // its reported output delay
}
BENCHMARK(BM_RubberBandR3)->Apply(shift_cases);
#endif

}  // namespace
