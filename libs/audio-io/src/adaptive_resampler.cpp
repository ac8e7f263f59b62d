// Adaptive resampling by band-limited interpolation (J. O. Smith, "Digital Audio Resampling"):
// a Kaiser-windowed sinc (J. F. Kaiser, "Nonrecursive digital filter design using the I0-sinh
// window function", 1974, with his formulas for β and the length) tabulated at `oversampling`
// phases per input sample; each output is the linear interpolation of the two neighbouring
// phases' dot products, which equals interpolating the coefficients.
//
// Design (defaults): flat to 0.9 of the lower Nyquist frequency, 100 dB down from that Nyquist
// frequency (less the 0.3 % steering range) on, 512 phases. That gives 48 → 44.1 kHz 152 taps,
// 44.1 → 48 kHz 136 taps, 48 → 48 kHz 136 taps; the phase interpolation's error stays near
// −110 dB. Measured with bench_audio-io (BM_Resampler, beside libsoxr):
//
//   48 → 44.1 kHz: a 22.5 kHz tone aliases at −104 dB; 0.9 of the lower Nyquist at +0.0001 dB
//   44.1 → 48 kHz: a 20 kHz tone images at −112 dB
//   cost: 40–50 ns per output sample on one core of a loaded machine
#include "adaptive_resampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace qm::audio {
namespace {

constexpr std::size_t kMaxTaps = 2048;

// The zeroth-order modified Bessel function of the first kind, by its power series.
double bessel_i0(double x) {
    double sum = 1.0;
    double term = 1.0;
    const double q = x * x / 4.0;
    for (int k = 1; k < 200; ++k) {
        term *= q / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
        if (term < sum * 1e-17) {
            break;
        }
    }
    return sum;
}

// Kaiser's β for a stopband attenuation in dB.
double kaiser_beta(double attenuation_db) {
    if (attenuation_db > 50.0) {
        return 0.1102 * (attenuation_db - 8.7);
    }
    if (attenuation_db >= 21.0) {
        return 0.5842 * std::pow(attenuation_db - 21.0, 0.4) + 0.07886 * (attenuation_db - 21.0);
    }
    return 0.0;
}

struct Design {
    double cutoff;      // −6 dB point, cycles per input sample
    double transition;  // cycles per input sample
    std::size_t taps;
};

std::expected<Design, std::string> design(const AdaptiveResamplerSettings& s) {
    if (!std::isfinite(s.nominal_ratio) || s.nominal_ratio <= 0.0) {
        return std::unexpected("the ratio must be positive and finite");
    }
    if (!std::isfinite(s.steering) || s.steering < 0.0 || s.steering >= 0.5) {
        return std::unexpected("the steering range must lie in [0, 0.5)");
    }
    if (!(s.passband > 0.0 && s.passband < 1.0)) {
        return std::unexpected("the passband must lie in (0, 1)");
    }
    if (!(s.stopband_attenuation_db >= 20.0 && s.stopband_attenuation_db <= 200.0)) {
        return std::unexpected("the stopband attenuation must lie in [20, 200] dB");
    }
    // In cycles per input sample: the band kept, and where the stopband starts.
    const double pass = 0.5 * s.passband * std::min(1.0, s.nominal_ratio);
    const double stop = 0.5 * std::min(1.0, s.nominal_ratio / (1.0 + s.steering));
    const double transition = stop - pass;
    if (!(transition > 0.0)) {
        return std::unexpected("the passband reaches into the stopband");
    }
    const double length =
        (s.stopband_attenuation_db - 7.95) / (2.285 * 2.0 * std::numbers::pi * transition) + 1.0;
    const auto taps = (static_cast<std::size_t>(std::ceil(length)) + 7) / 8 * 8;
    if (taps > kMaxTaps) {
        return std::unexpected("the transition band is too narrow for the kernel");
    }
    return Design{(pass + stop) / 2.0, transition, taps};
}

// Four floats in one register (SSE on x86-64, NEON on ARM); loads go through memcpy so that
// unaligned addresses are fine.
using Vec4 = float __attribute__((vector_size(16)));

inline Vec4 load4(const float* p) noexcept {
    Vec4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline float sum4(Vec4 v) noexcept {
    return (v[0] + v[1]) + (v[2] + v[3]);
}

// One output sample: the dot products of the input window with the two table phases around the
// position, mixed by the fraction between them. This loop is most of the bridges' cost; the
// sanitizers would multiply it several times over, so it is left out of their instrumentation
// and `process` checks the window's bounds once per output sample instead.
__attribute__((no_sanitize("address", "undefined"))) float convolve(const float* row,
                                                                    std::size_t taps,
                                                                    const float* x,
                                                                    float mu) noexcept {
    const float* next = row + taps;
    Vec4 a0{0.0f, 0.0f, 0.0f, 0.0f}, a1 = a0, b0 = a0, b1 = a0;
    for (std::size_t k = 0; k < taps; k += 8) {
        const Vec4 x0 = load4(x + k);
        const Vec4 x1 = load4(x + k + 4);
        a0 += load4(row + k) * x0;
        a1 += load4(row + k + 4) * x1;
        b0 += load4(next + k) * x0;
        b1 += load4(next + k + 4) * x1;
    }
    const float a = sum4(a0 + a1);
    const float b = sum4(b0 + b1);
    return a + mu * (b - a);
}

}  // namespace

std::expected<std::size_t, std::string> AdaptiveResampler::kernel_taps(
    const AdaptiveResamplerSettings& settings) {
    auto d = design(settings);
    if (!d) {
        return std::unexpected(std::move(d.error()));
    }
    return d->taps;
}

std::expected<AdaptiveResampler, std::string> AdaptiveResampler::create(
    const AdaptiveResamplerSettings& settings) {
    if (!std::isfinite(settings.max_relative_ratio) || settings.max_relative_ratio < 1.0) {
        return std::unexpected("the relative ratio range must be at least 1");
    }
    if (settings.max_output_frames == 0 || settings.oversampling == 0) {
        return std::unexpected("the output block and oversampling must be positive");
    }
    const auto d = design(settings);
    if (!d) {
        return std::unexpected(d.error());
    }
    AdaptiveResampler r;
    r.nominal_ratio_ = settings.nominal_ratio;
    r.min_ratio_ = settings.nominal_ratio / settings.max_relative_ratio;
    r.max_ratio_ = settings.nominal_ratio * settings.max_relative_ratio;
    r.taps_ = d->taps;
    r.half_ = r.taps_ / 2;
    r.oversampling_ = settings.oversampling;
    r.max_output_frames_ = settings.max_output_frames;
    r.max_input_frames_ = static_cast<std::size_t>(
                              std::ceil(static_cast<double>(r.max_output_frames_) / r.min_ratio_)) +
                          4;

    const double beta = kaiser_beta(settings.stopband_attenuation_db);
    const double window_norm = 1.0 / bessel_i0(beta);
    const double half = static_cast<double>(r.half_);
    const auto kernel = [&](double x) {  // x input frames from the output position
        const double u = x / half;
        if (std::abs(u) >= 1.0) {
            return 0.0;
        }
        const double a = std::numbers::pi * 2.0 * d->cutoff * x;
        const double sinc = a == 0.0 ? 1.0 : std::sin(a) / a;
        return 2.0 * d->cutoff * sinc * bessel_i0(beta * std::sqrt(1.0 - u * u)) * window_norm;
    };
    const std::size_t rows = r.oversampling_ + 1;
    r.table_.resize(rows * r.taps_);
    std::vector<double> taps(r.taps_);
    for (std::size_t row = 0; row < rows; ++row) {
        const double phase = static_cast<double>(row) / static_cast<double>(r.oversampling_);
        double sum = 0.0;
        for (std::size_t k = 0; k < r.taps_; ++k) {
            taps[k] = kernel(phase + half - 1.0 - static_cast<double>(k));
            sum += taps[k];
        }
        // Every phase passes DC at exactly unit gain, so the phase does not modulate the level.
        float* out = &r.table_[row * r.taps_];
        for (std::size_t k = 0; k < r.taps_; ++k) {
            out[k] = static_cast<float>(taps[k] / sum);
        }
    }
    r.history_.resize(r.taps_ + r.max_input_frames_ + 8);
    r.reset();
    return r;
}

void AdaptiveResampler::reset() noexcept {
    std::fill(history_.begin(), history_.end(), 0.0f);
    filled_ = taps_;
    time_ = static_cast<double>(half_);
    current_ratio_ = target_ratio_ = nominal_ratio_;
    output_frames_ = max_output_frames_;
}

bool AdaptiveResampler::set_ratio(double ratio) noexcept {
    // A hair of tolerance so that the bounds themselves are accepted after rounding.
    if (!std::isfinite(ratio) || ratio < min_ratio_ * (1.0 - 1e-12) ||
        ratio > max_ratio_ * (1.0 + 1e-12)) {
        return false;
    }
    target_ratio_ = ratio;
    return true;
}

bool AdaptiveResampler::set_output_frames(std::size_t frames) noexcept {
    if (frames == 0 || frames > max_output_frames_) {
        return false;
    }
    output_frames_ = frames;
    return true;
}

AdaptiveResampler::Ramp AdaptiveResampler::ramp() const noexcept {
    const double s0 = 1.0 / current_ratio_;
    const double s1 = 1.0 / target_ratio_;
    return {time_, s0, (s1 - s0) / (2.0 * static_cast<double>(output_frames_))};
}

std::size_t AdaptiveResampler::input_frames_needed() const noexcept {
    const auto last =
        static_cast<std::size_t>(std::floor(ramp().at(static_cast<double>(output_frames_ - 1))));
    const std::size_t end = last + half_ + 1;
    return end > filled_ ? end - filled_ : 0;
}

std::expected<void, std::string_view> AdaptiveResampler::process(std::span<const float> input,
                                                                 std::span<float> output) noexcept {
    if (output.size() != output_frames_) {
        return std::unexpected("the output block differs from the set output block");
    }
    if (input.size() != input_frames_needed()) {
        return std::unexpected("the input block differs from the frames needed");
    }
    if (!input.empty()) {
        std::memcpy(history_.data() + filled_, input.data(), input.size() * sizeof(float));
    }
    filled_ += input.size();

    const Ramp positions = ramp();
    const double table_scale = static_cast<double>(oversampling_);
    for (std::size_t i = 0; i < output.size(); ++i) {
        const double p = positions.at(static_cast<double>(i));
        const double base = std::floor(p);
        const double u = (p - base) * table_scale;
        const double q = std::floor(u);
        const auto first = static_cast<std::size_t>(base) + 1;  // window start + half
        if (first < half_ || first + half_ > filled_) {
            return std::unexpected("the input window left the history");
        }
        output[i] = convolve(table_.data() + static_cast<std::size_t>(q) * taps_, taps_,
                             history_.data() + (first - half_), static_cast<float>(u - q));
    }

    time_ = positions.at(static_cast<double>(output.size()));
    current_ratio_ = target_ratio_;
    // Keep only the frames the next output can reach back to.
    const auto drop = static_cast<std::size_t>(std::floor(time_)) + 1 - half_;
    std::memmove(history_.data(), history_.data() + drop, (filled_ - drop) * sizeof(float));
    filled_ -= drop;
    time_ -= static_cast<double>(drop);
    return {};
}

}  // namespace qm::audio
