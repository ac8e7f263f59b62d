// StoneMask f0 refinement from instantaneous frequencies:
// M. Morise, F. Yokomori and K. Ozawa, "WORLD: a vocoder-based high-quality speech synthesis
// system for real-time applications," IEICE Transactions on Information and Systems, vol. E99-D,
// no. 7, pp. 1877-1884, 2016.
// Follows WORLD by Masanori Morise (modified BSD licence; see THIRD_PARTY_NOTICES.md).

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include <quillmarsh/dsp/world/common.hpp>
#include <quillmarsh/dsp/world/elementary.hpp>
#include <quillmarsh/dsp/world/matlab.hpp>
#include <quillmarsh/dsp/world/stonemask.hpp>

namespace qm::dsp::world {

namespace {

// 2^(floor(log2 n) + 2), the exponent capped at 62: room for a window of n samples.
std::uint64_t window_fft_size(std::uint64_t n) {
    const int exponent = std::min(static_cast<int>(std::bit_width(n)) + 1, 62);
    return std::uint64_t{1} << exponent;
}

}  // namespace

StoneMask::StoneMask(std::uint32_t fs, std::uint64_t max_window)
    : max_window_(std::max<std::uint64_t>(max_window, 1)), fs_(fs) {
    // The shortest window belongs to the highest refinable f0, fs / 12.
    const double fs_f = fs;
    const auto shortest_half =
        static_cast<std::uint64_t>(std::max(std::floor(1.5 * fs_f / (fs_f / 12.0) + 1.0), 0.0));
    const std::uint64_t max_fft = window_fft_size(max_window_);
    const std::uint64_t min_fft = std::min(window_fft_size(2 * shortest_half + 1), max_fft);
    for (std::uint64_t size = min_fft;; size *= 2) {
        ffts_.emplace_back(size);
        if (size >= max_fft) {
            break;
        }
    }
    base_index_.assign(max_window_, 0);
    main_window_.assign(max_window_, 0.0);
    diff_window_.assign(max_window_, 0.0);
    main_spectrum_.assign(max_fft / 2 + 1, Complex{});
}

StoneMask::Harmonic StoneMask::harmonic(double f, int k,
                                        std::span<const Complex> diff) const noexcept {
    const double fs = fs_;
    const auto fft = static_cast<std::uint64_t>(2 * (diff.size() - 1));
    const auto index = static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(matlab_round(f * static_cast<double>(fft) / fs * k), 0,
                                 static_cast<std::int64_t>(fft / 2)));
    const Complex main = main_spectrum_[index];
    const double numerator = main.real() * diff[index].imag() - main.imag() * diff[index].real();
    const double power = main.real() * main.real() + main.imag() * main.imag();
    const double frequency = power == 0.0
                                 ? 0.0
                                 : static_cast<double>(index) * fs / static_cast<double>(fft) +
                                       numerator / power * fs / (2.0 * std::numbers::pi);
    return {frequency, std::sqrt(power)};
}

double StoneMask::fitted_position(std::uint64_t length, double position, double f0) const noexcept {
    const double fs = fs_;
    if (!(f0 > 0.0) || !std::isfinite(position)) {
        return position;
    }
    // Entry i of the window reads x[round(position × fs) + i − half − 1], i = 0 … 2·half.
    const double half = std::floor(1.5 * fs / f0 + 1.0);
    const double samples = static_cast<double>(length);
    if (samples < 2.0 * half + 1.0) {
        return position;
    }
    return std::min(position, (samples - half) / fs);
}

double StoneMask::refine(std::span<const double> x, double position, double f0) noexcept {
    const double fs = fs_;
    if (std::isnan(f0) || f0 <= 40.0 || f0 > fs / 12.0) {
        return 0.0;
    }
    // A position that is not finite would give an all-NaN window; it cannot be refined.
    if (!std::isfinite(position)) {
        return 0.0;
    }
    const auto half = static_cast<std::uint64_t>(std::floor(1.5 * fs / f0 + 1.0));
    const std::uint64_t length = 2 * half + 1;
    if (length > max_window_) {
        return 0.0;
    }
    const std::uint64_t fft = window_fft_size(length);
    const auto plan = std::find_if(ffts_.begin(), ffts_.end(),
                                   [fft](const ForwardRealFft& f) { return f.size() == fft; });
    if (plan == ffts_.end()) {
        return 0.0;
    }
    ForwardRealFft& transform = *plan;

    // Blackman window at θ = 2π τ / window_length, τ = (base_index - 1) / fs - position. The
    // indices nearly always step by one, so the angles form a progression.
    const double window_length = static_cast<double>(length) / fs;
    bool consecutive = true;
    for (std::uint64_t i = 0; i < length; ++i) {
        base_index_[i] = matlab_round(
            (position + (static_cast<double>(i) - static_cast<double>(half)) / fs) * fs);
        consecutive = consecutive &&
                      std::int64_t{base_index_[i]} == base_index_[0] + static_cast<std::int64_t>(i);
    }
    const auto angle = [&](std::uint64_t i) {
        const double tau = (static_cast<double>(base_index_[i]) - 1.0) / fs - position;
        return 2.0 * std::numbers::pi * tau / window_length;
    };
    const std::span<double> window = std::span(main_window_).first(length);
    if (consecutive) {
        sin_cos_progression(angle(0), 2.0 * std::numbers::pi / (fs * window_length), {}, window);
    } else {
        for (std::uint64_t i = 0; i < length; ++i) {
            window[i] = fast_cos(angle(i));
        }
    }
    for (double& w : window) {
        w = blackman_from_cos(w);
    }
    diff_window_[0] = -main_window_[1] / 2.0;
    for (std::uint64_t i = 1; i + 1 < length; ++i) {
        diff_window_[i] = -(main_window_[i + 1] - main_window_[i - 1]) / 2.0;
    }
    diff_window_[length - 1] = main_window_[length - 2] / 2.0;

    const auto transform_under = [&](const std::vector<double>& window) {
        std::span<double> input = transform.input();
        for (std::uint64_t i = 0; i < length; ++i) {
            double sample = 0.0;
            if (!x.empty()) {
                const auto index = std::clamp<std::int64_t>(
                    std::int64_t{base_index_[i]} - 1, 0, static_cast<std::int64_t>(x.size()) - 1);
                sample = x[static_cast<std::size_t>(index)];
            }
            input[i] = window[i] * sample;
        }
        std::fill(input.begin() + static_cast<std::ptrdiff_t>(length), input.end(), 0.0);
        transform.process();
    };
    transform_under(main_window_);
    std::copy_n(transform.spectrum().begin(), fft / 2 + 1, main_spectrum_.begin());
    transform_under(diff_window_);
    const std::span<const Complex> diff = transform.spectrum().first(fft / 2 + 1);

    // A tentative value from the first two harmonics, then the mean over six.
    double refined = 0.0;
    const Harmonic h1 = harmonic(f0, 1, diff);
    const Harmonic h2 = harmonic(f0, 2, diff);
    const double tentative = (h1.amplitude * h1.frequency + h2.amplitude * h2.frequency) /
                             (h1.amplitude + 2.0 * h2.amplitude + 1e-12);
    if (!(tentative <= 0.0 || tentative > 2.0 * f0)) {
        double weighted = 0.0;
        double weights = 0.0;
        for (int k = 1; k <= 6; ++k) {
            const Harmonic h = harmonic(tentative, k, diff);
            weighted += h.amplitude * h.frequency;
            weights += k * h.amplitude;
        }
        refined = weighted / (weights + 1e-12);
    }
    return std::abs(refined - f0) > 0.2 * f0 ? f0 : refined;
}

}  // namespace qm::dsp::world
