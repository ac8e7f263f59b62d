// CheapTrick spectral envelope estimation:
// M. Morise, "CheapTrick, a spectral envelope estimator for high-quality speech synthesis,"
// Speech Communication, vol. 67, pp. 1-7, 2015.
// Follows WORLD by Masanori Morise (modified BSD licence; see THIRD_PARTY_NOTICES.md).

#include <algorithm>
#include <cmath>
#include <numbers>

#include <quillmarsh/dsp/world/cheaptrick.hpp>
#include <quillmarsh/dsp/world/elementary.hpp>
#include <quillmarsh/dsp/world/matlab.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qm::dsp::world {

namespace {

// Window length 2 round(1.5 fs / f0) + 1 (1 for a rounded half below 1).
std::int64_t window_length_at(double fs, double f0) {
    const std::int32_t half = matlab_round(1.5 * fs / f0);
    return half < 1 ? 1 : 2 * std::int64_t{half} + 1;
}

std::uint64_t cheaptrick_fft_size(std::uint32_t fs, std::uint64_t requested) {
    const std::uint64_t at_500 = static_cast<std::uint64_t>(window_length_at(fs, 500.0));
    const std::uint64_t at_max = static_cast<std::uint64_t>(window_length_at(fs, fs / 4.0));
    const std::uint64_t m = std::max({requested, at_500, at_max});
    return m < 9 ? 8 : m + m % 2;
}

}  // namespace

CheapTrick::CheapTrick(std::uint32_t fs, std::uint64_t fft_size, double q1, double f0_floor)
    : fft_size_(cheaptrick_fft_size(fs, fft_size)),
      forward_(fft_size_),
      cepstrum_transform_(fft_size_),
      window_(fft_size_, 0.0),
      smoother_(fs, fft_size_, fs / 4.0 * 2.0 / 3.0),
      dc_(fs, fft_size_, fs / 4.0),
      lifter_(fft_size_ / 2 + 1, 0.0),
      noise_values_(fft_size_ / 2 + 1, 0.0),
      cepstrum_(fft_size_ / 2 + 1, 0.0),
      q1_(q1),
      f0_floor_(std::max(f0_floor, 3.0 * fs / static_cast<double>(fft_size_ - 3))),
      f0_max_(fs / 4.0),
      fs_(fs) {}

void CheapTrick::prepare_for(double f0) noexcept {
    if (f0 == prepared_f0_) {
        return;
    }
    prepared_f0_ = f0;
    const double fs = fs_;

    // F0-adaptive Hanning window of unit energy: 0.5 cos(π (i - half) f0 / (1.5 fs)) + 0.5.
    const std::int32_t half = matlab_round(1.5 * fs / f0);
    window_length_ = static_cast<std::uint64_t>(
        std::min<std::int64_t>(window_length_at(fs, f0), static_cast<std::int64_t>(fft_size_)));
    const double angle_step = std::numbers::pi * f0 / (1.5 * fs);
    const std::span<double> window = std::span(window_).first(window_length_);
    sin_cos_progression(-half * angle_step, angle_step, {}, window);
    double energy = 0.0;
    for (double& w : window) {
        w = 0.5 * w + 0.5;
        energy += w * w;
    }
    divide(window, std::sqrt(energy));
    window_sum_ = 0.0;
    for (const double w : window) {
        window_sum_ += w;
    }

    // Smoothing lifter sin(θ) / θ and compensation lifter (1 - 2 q1) + 2 q1 cos(2θ) at
    // θ = π f0 k / fs, with cos(2θ) = (cos θ - sin θ)(cos θ + sin θ); the inverse transform's
    // 1 / fft_size is folded in. The sines go to the noise array, free until the frame draws its
    // noise.
    const double step = std::numbers::pi * f0 / fs;
    const double n = static_cast<double>(fft_size_);
    sin_cos_progression(0.0, step, noise_values_, lifter_);
    lifter_[0] = ((1.0 - 2.0 * q1_) + 2.0 * q1_) / n;
    std::uint64_t k = 1;
#if defined(__SSE2__)
    // Two bins at a time, with the same operations per bin (a packed division costs about as
    // much as a scalar one).
    {
        const __m128d steps = _mm_set1_pd(step);
        const __m128d sizes = _mm_set1_pd(n);
        const __m128d constant = _mm_set1_pd(1.0 - 2.0 * q1_);
        const __m128d weight = _mm_set1_pd(2.0 * q1_);
        __m128d bins = _mm_set_pd(2.0, 1.0);
        for (; k + 2 <= lifter_.size(); k += 2) {
            const __m128d sines = _mm_loadu_pd(noise_values_.data() + k);
            const __m128d cosines = _mm_loadu_pd(lifter_.data() + k);
            const __m128d theta = _mm_mul_pd(bins, steps);
            const __m128d compensation =
                _mm_add_pd(constant, _mm_mul_pd(weight, _mm_mul_pd(_mm_sub_pd(cosines, sines),
                                                                   _mm_add_pd(cosines, sines))));
            _mm_storeu_pd(lifter_.data() + k,
                          _mm_div_pd(_mm_mul_pd(sines, compensation), _mm_mul_pd(theta, sizes)));
            bins = _mm_add_pd(bins, _mm_set1_pd(2.0));
        }
    }
#endif
    for (; k < lifter_.size(); ++k) {
        const double s = noise_values_[k];
        const double c = lifter_[k];
        const double theta = static_cast<double>(k) * step;
        const double compensation = (1.0 - 2.0 * q1_) + 2.0 * q1_ * ((c - s) * (c + s));
        lifter_[k] = s * compensation / (theta * n);
    }
}

void CheapTrick::estimate(std::span<const double> x, double position, double f0,
                          std::span<double> envelope) noexcept {
    const double fs = fs_;
    const std::uint64_t half_bins = fft_size_ / 2;
    const double current_f0 = !std::isfinite(f0) || f0 <= f0_floor_ ? 500.0 : std::min(f0, f0_max_);

    prepare_for(current_f0);
    const std::int32_t half = matlab_round(1.5 * fs / current_f0);
    const std::uint64_t length = window_length_;

    // Windowed frame (positions before or after x repeat its ends) without its weighted mean.
    std::span<double> waveform = forward_.input();
    const std::int64_t origin = matlab_round(position * fs + 0.001);
    const auto last = static_cast<std::int64_t>(x.size()) - 1;
    noise_.fill(waveform.first(length));
    double waveform_sum = 0.0;
    for (std::uint64_t i = 0; i < length; ++i) {
        const double sample = x.empty()
                                  ? 0.0
                                  : x[static_cast<std::size_t>(std::clamp<std::int64_t>(
                                        static_cast<std::int64_t>(i) + origin - half, 0, last))];
        waveform[i] = waveform[i] * 1e-12 + window_[i] * sample;
        waveform_sum += waveform[i];
    }
    const double mean = waveform_sum / window_sum_;
    for (std::uint64_t i = 0; i < length; ++i) {
        waveform[i] -= window_[i] * mean;
    }
    std::fill(waveform.begin() + static_cast<std::ptrdiff_t>(length), waveform.end(), 0.0);
    forward_.process();

    // Power spectrum, kept in the forward input.
    const std::span<const Complex> spectrum = forward_.spectrum();
    power_spectrum(spectrum.first(half_bins + 1), waveform);
    const std::span<double> power = waveform.first(half_bins + 1);
    dc_.apply(power, current_f0);
    smoother_.apply(power, 2.0 * current_f0 / 3.0);
    noise_.fill(noise_values_);
    for (std::uint64_t b = 0; b <= half_bins; ++b) {
        power[b] += std::abs(noise_values_[b]) * 2.220446049250313e-16;
    }

    // Cepstral liftering of the log power. The log power is even (as the cepstrum and the
    // liftered log-envelope are), so each transform is a symmetric one of half the work, and
    // the inverse transform of an even real spectrum is the same as the forward one.
    natural_logs(power, power);
    cepstrum_transform_.even(power, cepstrum_);
    for (std::uint64_t b = 0; b <= half_bins; ++b) {
        cepstrum_[b] *= lifter_[b];
    }
    cepstrum_transform_.even(cepstrum_, cepstrum_);
    const std::uint64_t written = std::min<std::uint64_t>(envelope.size(), half_bins + 1);
    exponentials(std::span(cepstrum_).first(written), envelope.first(written));
}

}  // namespace qm::dsp::world
