#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace qm::testing {

// A pitch estimator for tests, independent of every pitch tracker the product uses: YIN
// (de Cheveigné & Kawahara, "YIN, a fundamental frequency estimator for speech and music",
// JASA 111(4), 2002) — difference function, cumulative-mean normalisation, absolute threshold,
// parabolic interpolation. Slow and plain on purpose.
struct YinSettings {
    std::size_t window_samples = 2048;  // integration window; at least two periods of min_hz
    std::size_t hop_samples = 480;
    double min_hz = 60.0;
    double max_hz = 1000.0;
    double threshold = 0.12;    // normalised difference below which a dip counts
    double silence_rms = 1e-3;  // frames quieter than this are unvoiced
};

struct PitchFrame {
    std::size_t start_sample = 0;  // first sample of the frame's window
    std::optional<double> f0_hz;   // empty where the frame is unvoiced
    double periodicity = 0.0;      // 1 − normalised difference at the chosen lag
    double rms = 0.0;
};

// Every frame of `samples` whose window fits, hop by hop.
//
//     const auto frames = yin_pitch_track(output, 48000.0, {.min_hz = 80.0});
//     for (const PitchFrame& frame : frames) { if (frame.f0_hz) { ... } }
std::vector<PitchFrame> yin_pitch_track(std::span<const float> samples, double sample_rate_hz,
                                        const YinSettings& settings = {});

// The interval from `reference_hz` to `hz` in cents (1200 per octave).
double cents(double hz, double reference_hz);

// The median of the voiced frames' f0, or empty when no frame is voiced.
std::optional<double> median_f0_hz(std::span<const PitchFrame> frames);

}  // namespace qm::testing
