#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

#include <quillmarsh/dsp/stretch/stretch_pitch_shifter.hpp>

// Signals and spectral measurements for the stretch shifter's tests, written independently of
// the shifter's own transforms.
namespace qm::dsp::testing {

inline constexpr float kRate = 48000.0f;

// Additive tone: harmonics of f0 below 8 kHz whose amplitudes follow `envelope(hz)`.
template <class Envelope>
std::vector<float> harmonic_tone(double f0_hz, std::size_t length, Envelope envelope) {
    std::vector<float> out(length);
    for (int h = 1; h * f0_hz < 8000.0; ++h) {
        const double amplitude = envelope(h * f0_hz);
        const double step = 2.0 * std::numbers::pi * h * f0_hz / kRate;
        for (std::size_t i = 0; i < length; ++i) {
            out[i] += static_cast<float>(amplitude * std::sin(step * static_cast<double>(i) + h));
        }
    }
    return out;
}

inline std::vector<float> falling_tone(double f0_hz, std::size_t length) {
    return harmonic_tone(f0_hz, length, [f0_hz](double hz) { return 0.2 * f0_hz / hz; });
}

inline std::vector<float> run(StretchPitchShifter& shifter, const std::vector<float>& input) {
    std::vector<float> output(input.size());
    shifter.process(input, output);
    return output;
}

// Magnitude of the Hann-windowed spectrum of samples[from, from + length) at `hz`.
inline double magnitude_at(const std::vector<float>& samples, std::size_t from, std::size_t length,
                           double hz) {
    std::complex<double> acc = 0.0;
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * hz / kRate);
    std::complex<double> phasor = 1.0;
    for (std::size_t n = 0; n < length; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                              static_cast<double>(length));
        acc += w * samples[from + n] * phasor;
        phasor *= step;
    }
    return std::abs(acc);
}

// The strongest spectral peak in [lo_hz, hi_hz], on a grid of the window's bin spacing and
// refined by a parabola through the log magnitudes around it.
inline double peak_hz(const std::vector<float>& samples, std::size_t from, std::size_t length,
                      double lo_hz, double hi_hz) {
    const double spacing = kRate / static_cast<double>(length);
    std::vector<double> grid;
    for (double hz = lo_hz; hz <= hi_hz; hz += spacing) {
        grid.push_back(magnitude_at(samples, from, length, hz));
    }
    const auto best = static_cast<std::size_t>(std::ranges::max_element(grid) - grid.begin());
    double offset = 0.0;
    if (best > 0 && best + 1 < grid.size()) {
        const double a = std::log(grid[best - 1] + 1e-12);
        const double b = std::log(grid[best] + 1e-12);
        const double c = std::log(grid[best + 1] + 1e-12);
        const double denominator = a - 2.0 * b + c;
        offset = denominator < 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    }
    return lo_hz + (static_cast<double>(best) + offset) * spacing;
}

}  // namespace qm::dsp::testing
