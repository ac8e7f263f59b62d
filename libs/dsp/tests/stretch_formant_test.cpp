#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/stretch/stretch_pitch_shifter.hpp>

#include "stretch_signals.hpp"

namespace {

using namespace qm::dsp;
using namespace qm::dsp::testing;

// A vowel-like tone: harmonics of 110 Hz shaped by one broad resonance at 1 kHz.
double vowel_envelope(double hz) {
    const double d = (hz - 1000.0) / 250.0;
    return 0.05 / (1.0 + d * d) + 0.002;
}

// Where the harmonics' amplitudes peak: a parabola through the log amplitudes of the strongest
// harmonic and its neighbours.
double envelope_peak_hz(const std::vector<float>& samples, double f0_hz) {
    std::vector<double> amplitude;
    for (double hz = f0_hz; hz < 4000.0; hz += f0_hz) {
        amplitude.push_back(std::log(magnitude_at(samples, 24000, 16384, hz) + 1e-12));
    }
    const auto best =
        static_cast<std::size_t>(std::ranges::max_element(amplitude) - amplitude.begin());
    double offset = 0.0;
    if (best > 0 && best + 1 < amplitude.size()) {
        const double a = amplitude[best - 1];
        const double b = amplitude[best];
        const double c = amplitude[best + 1];
        offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    }
    return (static_cast<double>(best) + 1.0 + offset) * f0_hz;
}

TEST(StretchPitchShifter, FormantStageHoldsOrMovesTheEnvelopeAsAsked) {
    struct Case {
        float pitch;
        float formant;
        bool compensate;
        double envelope_ratio;
    };
    const auto vowel = harmonic_tone(110.0, 48000, vowel_envelope);
    for (const Case c :
         {Case{0.0f, 4.0f, true, std::exp2(4.0 / 12.0)}, Case{-5.0f, 0.0f, true, 1.0},
          Case{7.0f, 0.0f, true, 1.0}, Case{7.0f, -3.0f, true, std::exp2(-3.0 / 12.0)},
          Case{7.0f, 0.0f, false, std::exp2(7.0 / 12.0)},
          Case{-5.0f, 4.0f, false, std::exp2(-5.0 / 12.0)}}) {
        SCOPED_TRACE(::testing::Message() << c.pitch << " st, formant " << c.formant << " st, "
                                          << (c.compensate ? "compensated" : "plain"));
        StretchPitchShifter shifter(kRate, {});
        shifter.set_transpose_semitones(c.pitch);
        shifter.set_formant_semitones(c.formant, c.compensate);
        const auto output = run(shifter, vowel);
        const double f0 = 110.0 * std::exp2(c.pitch / 12.0);
        EXPECT_NEAR(envelope_peak_hz(output, f0) / 1000.0, c.envelope_ratio, 0.05);
    }
}

TEST(StretchPitchShifter, FormantStageKeepsAFlatSpectrumFlat) {
    // Equal partials have a flat envelope; with the formants held, every transposed partial
    // keeps about the input partials' level: neither the gaps between harmonics nor the empty
    // band below the fundamental may bend the envelope where the partials land.
    struct Case {
        double f0_hz;
        float semitones;
    };
    for (const Case c : {Case{85.0, -12.0f}, Case{85.0, 7.0f}, Case{220.0, -5.0f},
                         Case{220.0, 12.0f}, Case{330.0, -12.0f}, Case{330.0, 7.0f}}) {
        SCOPED_TRACE(::testing::Message() << c.f0_hz << " Hz " << c.semitones << " st");
        StretchPitchShifter shifter(kRate, {});
        shifter.set_transpose_semitones(c.semitones);
        shifter.set_formant_semitones(0.0f, true);
        const auto input = harmonic_tone(c.f0_hz, 48000, [](double) { return 0.02; });
        const auto output = run(shifter, input);
        const double partial = magnitude_at(input, 24000, 16384, c.f0_hz);
        const double f0 = c.f0_hz * std::exp2(c.semitones / 12.0);
        for (int h = 1; h <= 8; ++h) {
            const double ratio = magnitude_at(output, 24000, 16384, h * f0) / partial;
            EXPECT_GT(ratio, 0.5) << "partial " << h;
            EXPECT_LT(ratio, 2.0) << "partial " << h;
        }
    }
}

}  // namespace
