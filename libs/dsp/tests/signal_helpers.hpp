/*
 * Measures test signals: the level of a range of samples, the gain a biquad section has at one
 * frequency, and a signal's frequency, taken either from its zero crossings or from a scan of its
 * spectrum. The functions share no state and can be called in any order. They accumulate in
 * double, so sums over long float signals lose little precision.
 */
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/testing/signals.hpp>

namespace qm::dsp::testing {

using qm::testing::sine;

inline double rms(const std::vector<float>& samples, std::size_t from = 0,
                  std::size_t to = static_cast<std::size_t>(-1)) {
    // The default `to` is the largest size_t, so this clamp turns it into the end of the samples;
    // an empty range gives 0.
    to = std::min(to, samples.size());
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Magnitude of a section's frequency response at `hz`.
inline double magnitude(const BiquadCoeffs& c, double hz, double rate) {
    // z1 is one sample of delay on the unit circle; the leading 1.0 below stands for a0, so the
    // coefficients must already be divided by it.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

// The frequency of a (roughly) periodic signal from its rising zero crossings, interpolated.
inline double zero_crossing_hz(const std::vector<float>& samples, double rate, std::size_t from) {
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            // Linear interpolation: samples -0.25 and 0.75 cross zero 0.25 of the way from i - 1
            // to i.
            const double at = static_cast<double>(i - 1) +
                              samples[i - 1] / static_cast<double>(samples[i - 1] - samples[i]);
            if (first < 0.0) {
                first = at;
            } else {
                // The first crossing only starts the measurement, so this counts whole periods
                // between `first` and `last`.
                ++crossings;
            }
            last = at;
        }
    }
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

// The frequency in [lo_hz, hi_hz] (1 Hz steps) where the spectrum of samples[from..] peaks.
inline double dominant_hz(const std::vector<float>& samples, double rate, std::size_t from,
                          double lo_hz, double hi_hz) {
    // Below any possible power, so silence still picks lo_hz.
    double best = -1.0;
    double best_hz = lo_hz;
    for (double hz = lo_hz; hz <= hi_hz; hz += 1.0) {
        std::complex<double> acc = 0.0;
        const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
        std::complex<double> turn = 1.0;
        for (std::size_t i = from; i < samples.size(); ++i) {
            acc += static_cast<double>(samples[i]) * turn;
            turn *= step;
        }
        if (std::norm(acc) > best) {
            best = std::norm(acc);
            best_hz = hz;
        }
    }
    return best_hz;
}

}  // namespace qm::dsp::testing
