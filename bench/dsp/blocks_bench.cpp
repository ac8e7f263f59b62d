// Cost of the signal-processing blocks at 48 kHz in the configurations the effects use, as
// nanoseconds per sample (the "ns_per_sample" counter). One core's real-time budget is about
// 20,800 ns per sample; 2 % of it is about 400 ns.
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <quillmarsh/dsp/band_noise.hpp>
#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/compressor.hpp>
#include <quillmarsh/dsp/delay_pitch_shifter.hpp>
#include <quillmarsh/dsp/fdn_reverb.hpp>
#include <quillmarsh/dsp/fractional_delay.hpp>
#include <quillmarsh/dsp/oversampler.hpp>
#include <quillmarsh/dsp/phrase_detector.hpp>
#include <quillmarsh/dsp/pitch_tracker.hpp>
#include <quillmarsh/dsp/psola.hpp>
#include <quillmarsh/dsp/saw_carrier.hpp>
#include <quillmarsh/dsp/speech_gate.hpp>
#include <quillmarsh/dsp/squelch_burst.hpp>
#include <quillmarsh/dsp/vocoder_band.hpp>
#include <quillmarsh/dsp/waveshaper.hpp>
#include <quillmarsh/dsp/xorshift.hpp>

namespace {

using namespace qm::dsp;

constexpr float kRate = 48000.0f;
constexpr std::size_t kSeconds = 1;
constexpr std::size_t kLength = 48000 * kSeconds;
constexpr std::size_t kBlock = 128;  // the engine's largest block

// A voice-like test signal: a 150 Hz pulse-ish tone with syllable-rate amplitude changes,
// pauses and a little noise.
const std::vector<float>& voice() {
    static const std::vector<float> signal = [] {
        std::vector<float> s(kLength);
        XorShift32 noise(9);
        for (std::size_t i = 0; i < kLength; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double syllable = std::max(0.0, std::sin(2.0 * std::numbers::pi * 4.0 * t));
            double tone = 0.0;
            for (int h = 1; h <= 8; ++h) {
                tone += std::sin(2.0 * std::numbers::pi * 150.0 * h * t) / h;
            }
            s[i] = static_cast<float>(0.3 * syllable * tone + 0.001 * noise.next_sample());
        }
        return s;
    }();
    return signal;
}

// Flush-to-zero and denormals-are-zero, as the audio callbacks set them.
class FlushDenormals {
  public:
    FlushDenormals() : previous_(_mm_getcsr()) { _mm_setcsr(previous_ | 0x8040); }
    ~FlushDenormals() { _mm_setcsr(previous_); }

  private:
    unsigned previous_;
};

// Runs `f(position, x)` over the test signal and reports the time per sample.
template <class F>
void per_sample(benchmark::State& state, F&& f) {
    const FlushDenormals ftz;
    const std::vector<float>& in = voice();
    std::uint64_t position = 0;
    for (auto _ : state) {
        float acc = 0.0f;
        for (float x : in) {
            acc += f(position++, x);
        }
        benchmark::DoNotOptimize(acc);
    }
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kLength),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Like per_sample for blocks processed in place, kBlock samples at a time.
template <class F>
void per_block(benchmark::State& state, F&& f) {
    const FlushDenormals ftz;
    const std::vector<float>& in = voice();
    std::vector<float> work(kBlock);
    std::uint64_t position = 0;
    for (auto _ : state) {
        for (std::size_t start = 0; start < in.size(); start += kBlock) {
            std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(start), kBlock, work.begin());
            f(position, std::span<float>(work));
            position += kBlock;
            benchmark::DoNotOptimize(work.data());
        }
    }
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kLength),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

double soft_clip(double x, double drive) {
    return std::tanh(x * drive);
}

// --- Filters -------------------------------------------------------------------------------

void BM_RampedBiquadAtRest(benchmark::State& state) {
    RampedBiquad filter(
        kRate, {.kind = BiquadKind::Peaking, .freq_hz = 1900.0f, .q = 1.2f, .gain_db = 6.0f});
    per_sample(state, [&](std::uint64_t p, float x) {
        return filter.process(static_cast<std::uint32_t>(p), x);
    });
}
BENCHMARK(BM_RampedBiquadAtRest);

// A parameter that never stops gliding: one redesign per 16 samples.
void BM_RampedBiquadGliding(benchmark::State& state) {
    RampedBiquad filter(
        kRate, {.kind = BiquadKind::LowPass, .freq_hz = 1000.0f, .resonance_db = -3.0103f});
    bool up = true;
    per_sample(state, [&](std::uint64_t p, float x) {
        if (!filter.freq_hz.is_moving()) {
            filter.freq_hz.glide_to(up ? 3000.0f : 1000.0f, 960);
            up = !up;
        }
        return filter.process(static_cast<std::uint32_t>(p), x);
    });
}
BENCHMARK(BM_RampedBiquadGliding);

void BM_RampedBiquadCascade(benchmark::State& state) {
    RampedBiquadCascade filter(
        kRate, {.kind = BiquadKind::LowPass, .freq_hz = 800.0f, .resonance_db = 3.0f});
    per_sample(state, [&](std::uint64_t p, float x) { return filter.process(p, x); });
}
BENCHMARK(BM_RampedBiquadCascade);

// The vintage effect's eighth-order band-pass.
void BM_RampedBiquadQuad(benchmark::State& state) {
    RampedBiquadQuad filter(kRate, {.kind = BiquadKind::BandPass, .freq_hz = 3000.0f, .q = 1.0f});
    per_block(state, [&](std::uint64_t p, std::span<float> block) { filter.process(p, block); });
}
BENCHMARK(BM_RampedBiquadQuad);

// --- Delays and pitch ----------------------------------------------------------------------

// The wobble effect's vibrato: a 6 ms line read at a delay swinging at 10 Hz.
void BM_FractionalDelay(benchmark::State& state) {
    FractionalDelay line(288.0f);
    std::vector<float> sweep(4800);
    for (std::size_t i = 0; i < sweep.size(); ++i) {
        sweep[i] =
            120.0f + 100.0f * static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 4800.0));
    }
    std::size_t k = 0;
    per_sample(state, [&](std::uint64_t, float x) {
        k = (k + 1 == sweep.size()) ? 0 : k + 1;
        return line.process(x, sweep[k]);
    });
}
BENCHMARK(BM_FractionalDelay);

void BM_DelayPitchShifter(benchmark::State& state) {
    DelayPitchShifter shifter(kRate, PitchShiftMode::Compat, 0.1f);
    shifter.set_pitch(7.0f);
    per_sample(state, [&](std::uint64_t p, float x) {
        return shifter.process(static_cast<std::uint32_t>(p), x);
    });
}
BENCHMARK(BM_DelayPitchShifter);

void BM_PitchTracker(benchmark::State& state) {
    PitchTracker tracker(kRate, 60.0f, 1000.0f);
    per_sample(state, [&](std::uint64_t p, float x) {
        const auto e = tracker.process(p, x);
        return e ? e->f0_hz : 0.0f;
    });
}
BENCHMARK(BM_PitchTracker);

// One call per pitch period (320 samples at 150 Hz, 800 at the lowest 60 Hz): the counter
// spreads a call's cost over its period.
void BM_PsolaFindEpoch(benchmark::State& state) {
    const auto period = static_cast<float>(state.range(0));
    Psola psola(kRate, {.lowest_hz = 60.0f,
                        .highest_hz = 1000.0f,
                        .voices = 1,
                        .extra_samples = 0,
                        .min_history_samples = 0});
    const std::vector<float>& in = voice();
    for (std::size_t i = 0; i < psola.input.size(); ++i) {
        psola.input[i] = in[i];
    }
    psola.written = psola.input.size();
    const auto prev = static_cast<std::int64_t>(2 * period);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            psola.find_epoch(prev, prev + static_cast<std::int64_t>(period), period));
    }
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * period,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PsolaFindEpoch)->Arg(320)->Arg(800);

// --- Reverb, shaping, dynamics -------------------------------------------------------------

// The cathedral space: size 1.5, 5.5 s low and 2.75 s high decay.
void BM_FdnReverb(benchmark::State& state) {
    FdnReverb reverb(kRate, 1.5f);
    reverb.set_decay(1.5f, 5.5f, 2.75f);
    per_sample(state, [&](std::uint64_t, float x) { return reverb.process(x); });
}
BENCHMARK(BM_FdnReverb);

void BM_Waveshaper(benchmark::State& state) {
    Waveshaper shaper({.curve = soft_clip,
                       .drive = 4.0f,
                       .table_length = 1024,
                       .slice = 64,
                       .xfade_samples = 960,
                       .linear_xfade = true});
    per_sample(state, [&](std::uint64_t p, float x) {
        return shaper.process(static_cast<std::uint32_t>(p), x);
    });
}
BENCHMARK(BM_Waveshaper);

// The crunch effect: the waveshaper inside the oversampler at 1x, 2x or 4x, with a drive change
// under way now and then.
void BM_OversampledWaveshaper(benchmark::State& state) {
    const auto mode = static_cast<std::uint32_t>(state.range(0));
    Oversampler oversampler(mode, kBlock);
    const std::uint32_t factor = oversampler.factor();
    Waveshaper shaper({.curve = soft_clip,
                       .drive = 4.0f,
                       .table_length = 1024,
                       .slice = 64,
                       .xfade_samples = 960 * factor,
                       .linear_xfade = true});
    std::uint64_t blocks = 0;
    per_block(state, [&](std::uint64_t p, std::span<float> block) {
        if (++blocks % 375 == 0) {  // a new drive once a second
            shaper.set_drive(shaper.target_drive() == 4.0f ? 8.0f : 4.0f);
        }
        oversampler.process(p, block, [&](std::uint64_t q, float x) {
            return shaper.process(static_cast<std::uint32_t>(q), x);
        });
    });
}
BENCHMARK(BM_OversampledWaveshaper)->Arg(0)->Arg(1)->Arg(2);

// The vintage effect's compressor.
void BM_Compressor(benchmark::State& state) {
    Compressor compressor(kRate, {-50.0f, 30.0f, 15.0f, 0.003f, 0.25f});
    per_sample(state, [&](std::uint64_t p, float x) {
        return compressor.process(static_cast<std::uint32_t>(p), x);
    });
}
BENCHMARK(BM_Compressor);

// --- Detectors -----------------------------------------------------------------------------

void BM_PhraseDetector(benchmark::State& state) {
    PhraseDetector detector(kRate);
    per_sample(state, [&](std::uint64_t p, float x) {
        const PhraseEvents e = detector.process(static_cast<std::uint32_t>(p), x);
        return e.onset ? 1.0f : 0.0f;
    });
}
BENCHMARK(BM_PhraseDetector);

void BM_SpeechGate(benchmark::State& state) {
    SpeechGate gate(kRate);
    per_sample(state, [&](std::uint64_t p, float x) {
        const GateEvents e = gate.process(p, x);
        return e.opened ? 1.0f : 0.0f;
    });
}
BENCHMARK(BM_SpeechGate);

// --- Sources -------------------------------------------------------------------------------

void BM_XorShiftNoise(benchmark::State& state) {
    XorShift32 noise(1);
    per_sample(state, [&](std::uint64_t, float) { return noise.next_sample(); });
}
BENCHMARK(BM_XorShiftNoise);

// The radio's crackle: a 2 ms burst retriggered every 10 ms (the worst case: always sounding).
void BM_BandNoise(benchmark::State& state) {
    BandNoise crackle(kRate, {.low_hz = 800.0f, .high_hz = 8000.0f, .burst_ms = 2.0f, .seed = 1});
    per_sample(state, [&](std::uint64_t p, float) {
        if (p % 96 == 0) {
            crackle.trigger(0.5f);
        }
        return crackle.next_sample();
    });
}
BENCHMARK(BM_BandNoise);

// The radio's squelch tail: rendered and played back to back (render cost included).
void BM_SquelchBurst(benchmark::State& state) {
    SquelchBurst squelch(kRate, 2);
    per_sample(state, [&](std::uint64_t p, float) {
        if (p % squelch.total() == 0) {
            squelch.render(0.3f);
        }
        return squelch.next_sample();
    });
}
BENCHMARK(BM_SquelchBurst);

void BM_SawCarrier(benchmark::State& state) {
    SawCarrier carrier(kRate);
    carrier.set_frequency(110.0f);
    per_sample(state, [&](std::uint64_t, float) { return carrier.next_sample(); });
}
BENCHMARK(BM_SawCarrier);

// The robot effect's vocoder: twenty bands, each three fourth-order band-passes (voice, carrier,
// noise) followed by power envelope followers, driven by the voice, a saw carrier and noise.
void BM_VocoderBandBank(benchmark::State& state) {
    std::vector<VocoderBand> bank;
    for (int k = 0; k < 20; ++k) {
        const auto centre = static_cast<float>(120.0 * std::pow(62.5, k / 19.0));
        const RampedBiquadCascade filter(
            kRate, {.kind = BiquadKind::BandPass, .freq_hz = centre, .q = 4.585681f});
        const EnvelopeFollower voice_follower{one_pole_coefficient(0.003, kRate),
                                              one_pole_coefficient(0.02, kRate), 0.0f, true};
        const EnvelopeFollower slow_follower{one_pole_coefficient(0.02, kRate),
                                             one_pole_coefficient(0.02, kRate), 0.0f, true};
        bank.push_back({{filter, filter, filter}, {voice_follower, slow_follower, slow_follower}});
    }
    SawCarrier carrier(kRate);
    carrier.set_frequency(110.0f);
    XorShift32 noise(0x0B070001);
    per_sample(state, [&](std::uint64_t p, float x) {
        const float c = carrier.next_sample();
        const float n = noise.next_sample();
        float out = 0.0f;
        for (VocoderBand& band : bank) {
            const float v = band.followers[0].process(band.filters[0].process(p, x));
            const float cb = band.filters[1].process(p, c);
            band.followers[1].process(cb);
            band.followers[2].process(band.filters[2].process(p, n));
            out += cb * v;
        }
        return out;
    });
}
BENCHMARK(BM_VocoderBandBank);

}  // namespace
