// The bridges' adaptive resampler beside libsoxr (high quality, fixed ratio and variable-rate
// mode), in one run: time per output sample, and as counters the aliasing of a 22.5 kHz tone
// going 48 -> 44.1 kHz, the image of a 20 kHz tone going 44.1 -> 48 kHz, and the level of a tone
// at 0.9 of the lower Nyquist frequency (all in dB against the input tone).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>
#include <soxr.h>

#include "adaptive_resampler.hpp"

namespace {

using qm::audio::AdaptiveResampler;

enum class Kind { Ours = 0, SoxrHq = 1, SoxrVr = 2 };

// One resampler behind one call: `input` in, `out_frames` out.
class Resampler {
  public:
    Resampler(Kind kind, double in_rate, double out_rate) {
        if (kind == Kind::Ours) {
            ours_.emplace(*AdaptiveResampler::create(
                {.nominal_ratio = out_rate / in_rate, .max_output_frames = 480}));
            return;
        }
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality =
            soxr_quality_spec(SOXR_HQ, kind == Kind::SoxrVr ? SOXR_VR : 0);
        soxr_error_t error = nullptr;
        if (kind == Kind::SoxrVr) {
            // Variable-rate mode is created for the largest ratio and steered to the ratio.
            soxr_ = soxr_create(in_rate / out_rate * 1.01, 1.0, 1, &error, &io, &quality, nullptr);
            soxr_set_io_ratio(soxr_, in_rate / out_rate, 0);
        } else {
            soxr_ = soxr_create(in_rate, out_rate, 1, &error, &io, &quality, nullptr);
        }
    }
    ~Resampler() {
        if (soxr_ != nullptr) {
            soxr_delete(soxr_);
        }
    }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Resamples `input` (long enough) into `frames` outputs, block by block of 480.
    std::vector<float> run(const std::vector<float>& input, std::size_t frames) {
        std::vector<float> out(frames);
        std::size_t read = 0;
        for (std::size_t done = 0; done + 480 <= frames; done += 480) {
            block(input, read, out.data() + done);
        }
        return out;
    }

    // One block of 480 outputs, reading on from `read`.
    void block(const std::vector<float>& input, std::size_t& read, float* out) {
        if (ours_) {
            const std::size_t need = ours_->input_frames_needed();
            (void)ours_->process({input.data() + read, need}, {out, 480});
            read += need;
            return;
        }
        std::size_t made = 0;
        while (made < 480) {
            std::size_t used = 0, produced = 0;
            soxr_process(soxr_, input.data() + read, 64, &used, out + made, 480 - made, &produced);
            read += used;
            made += produced;
        }
    }

  private:
    std::optional<AdaptiveResampler> ours_;
    soxr_t soxr_ = nullptr;
};

std::vector<float> sine(double hz, double rate, std::size_t frames) {
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        v[i] = static_cast<float>(
            std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return v;
}

// The amplitude of a tone at `hz` in `x` (after its first `skip` samples), under a 4-term
// Blackman-Harris window, as a fraction of a unit sine.
double tone_amplitude(const std::vector<float>& x, std::size_t skip, double hz, double rate) {
    const std::size_t n = x.size() - skip;
    double re = 0.0, im = 0.0, gain = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double u = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        const double w =
            0.35875 - 0.48829 * std::cos(u) + 0.14128 * std::cos(2 * u) - 0.01168 * std::cos(3 * u);
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += w * x[skip + i] * std::cos(phase);
        im += w * x[skip + i] * std::sin(phase);
        gain += w;
    }
    return 2.0 * std::hypot(re, im) / gain;
}

double db(double a) {
    return 20.0 * std::log10(a + 1e-30);
}

constexpr std::size_t kFrames = 480 * 200;
constexpr std::size_t kSkip = 480 * 20;

void BM_Resampler(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const auto in_rate = static_cast<double>(state.range(1));
    const auto out_rate = static_cast<double>(state.range(2));
    const std::vector<float> input = sine(1000.0, in_rate, kFrames * 3);
    Resampler r(kind, in_rate, out_rate);
    std::vector<float> out(480);
    std::size_t read = 0;
    for (auto _ : state) {
        if (read + 2048 > input.size()) {
            state.PauseTiming();
            read = 0;
            state.ResumeTiming();
        }
        r.block(input, read, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 480),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    // Quality, outside the timing.
    const double lower_nyquist = std::min(in_rate, out_rate) / 2.0;
    const double edge_hz = 0.9 * lower_nyquist;
    Resampler edge(kind, in_rate, out_rate);
    state.counters["edge_db"] = db(tone_amplitude(
        edge.run(sine(edge_hz, in_rate, kFrames * 3), kFrames), kSkip, edge_hz, out_rate));
    if (in_rate > out_rate) {
        // A tone the output cannot carry: all that comes out is its alias.
        const double hz = 22500.0 * in_rate / 48000.0;
        Resampler alias(kind, in_rate, out_rate);
        state.counters["alias_db"] = db(tone_amplitude(
            alias.run(sine(hz, in_rate, kFrames * 3), kFrames), kSkip, out_rate - hz, out_rate));
    } else if (in_rate < out_rate) {
        // The image of a 20 kHz tone above the input's Nyquist frequency.
        const double hz = 20000.0 * in_rate / 44100.0;
        Resampler image(kind, in_rate, out_rate);
        state.counters["image_db"] = db(tone_amplitude(
            image.run(sine(hz, in_rate, kFrames * 3), kFrames), kSkip, in_rate - hz, out_rate));
    }
}
BENCHMARK(BM_Resampler)
    ->ArgNames({"kind", "in", "out"})
    ->ArgsProduct({{0, 1, 2}, {48000}, {44100}})
    ->ArgsProduct({{0, 1, 2}, {44100}, {48000}})
    ->ArgsProduct({{0, 1, 2}, {48000}, {96000}});

}  // namespace
