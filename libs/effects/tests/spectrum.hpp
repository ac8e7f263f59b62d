#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include <fftw3.h>

namespace qm::effects::bench {

// The magnitude spectrum of `samples` under a Hann window (bins 0..n/2, bin k at k·rate/n Hz).
inline std::vector<double> magnitude_spectrum(std::span<const float> samples) {
    const std::size_t n = samples.size();
    std::vector<double> in(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
        in[i] = samples[i] * hann;
    }
    // std::complex<double> has fftw_complex's layout, and a vector of it is portable.
    std::vector<std::complex<double>> out(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(
        static_cast<int>(n), in.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<double> magnitude(out.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
        magnitude[k] = std::abs(out[k]);
    }
    return magnitude;
}

// The frequency of the strongest bin.
inline double strongest_hz(const std::vector<double>& spectrum, double rate, std::size_t n) {
    std::size_t best = 1;
    for (std::size_t k = 1; k < spectrum.size(); ++k) {
        if (spectrum[k] > spectrum[best]) {
            best = k;
        }
    }
    return static_cast<double>(best) * rate / static_cast<double>(n);
}

inline double level_db_at(const std::vector<double>& spectrum, double hz, double rate,
                          std::size_t n) {
    const auto k = static_cast<std::size_t>(std::lround(hz * static_cast<double>(n) / rate));
    return 20.0 * std::log10(spectrum[k] + 1e-30);
}

}  // namespace qm::effects::bench
