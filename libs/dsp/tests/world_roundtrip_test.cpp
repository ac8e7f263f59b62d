/*
 * Sends a synthetic vowel through analysis and synthesis and compares what comes out with what
 * went in. For each frame the f0 is found first, because the envelope and aperiodicity estimates
 * both take it; the three results then go to the synthesizer, whose blocks are collected into one
 * signal. That signal is analysed again for pitch, and its harmonic levels are measured against
 * the input's.
 */
#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/world/cheaptrick.hpp>
#include <quillmarsh/dsp/world/d4c.hpp>
#include <quillmarsh/dsp/world/dio.hpp>
#include <quillmarsh/dsp/world/stonemask.hpp>
#include <quillmarsh/dsp/world/synth.hpp>

#include "world_signals.hpp"

namespace {

using namespace qm::dsp::world;
namespace signals = qm::dsp::world::signals;

constexpr double kFs = 48000.0;
// 240 samples at 48 kHz are 5 ms, matching the 5.0 given to the synthesizer.
constexpr std::size_t kHop = 240;
constexpr std::size_t kLookahead = 1018;

// The four analysis stages with the streaming analyzer's settings.
struct Analysis {
    Dio dio{48000, 60.0, 700.0, 2.0, 4, 4800};
    StoneMask stonemask{48000, 3603};
    CheapTrick cheaptrick{48000, 4096, -0.15, 0.0};
    D4c d4c{48000, 4096, 0.85};
    std::vector<double> candidates = std::vector<double>(8);
    std::vector<double> ratios = std::vector<double>(8);

    // f0 of the frame at sample `centre`, from the 4800 samples up to the look-ahead.
    double f0_at(std::span<const double> x, std::size_t centre) {
        // Both ends are clipped to the signal: centre 6000 gives samples 2219 to 7018 and position
        // 3781 in the slice, while centre 0 gives only 1019 samples.
        const std::size_t end = std::min(centre + kLookahead + 1, x.size());
        const std::size_t start = end > 4800 ? end - 4800 : 0;
        const DioCandidate coarse =
            dio.estimate(x.subspan(start, end - start), static_cast<double>(centre - start) / kFs,
                         candidates, ratios);
        if (!coarse.found) {
            return 0.0;
        }
        // Unlike the DIO call, this reads the whole signal, so the position counts from the start
        // of x rather than of the slice.
        const double refined = stonemask.refine(x, static_cast<double>(centre) / kFs, coarse.f0);
        // A refinement of zero falls back to the coarse value, so 0.0 is returned only when DIO
        // finds nothing.
        return refined > 0.0 ? refined : coarse.f0;
    }
};

// Amplitude of the component at frequency f over the segment (Hann-windowed DFT).
double amplitude_at(std::span<const double> x, double f) {
    std::complex<double> sum;
    double window_sum = 0.0;
    const auto n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n);
        sum +=
            w * x[i] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(i) / kFs);
        window_sum += w;
    }
    // A real sinusoid splits evenly between f and -f, so doubling the sum and dividing by the
    // window's total gives back its amplitude.
    return 2.0 * std::abs(sum) / window_sum;
}

TEST(WorldRoundTrip, AnalysisAndSynthesisKeepPitchAndSpectrum) {
    constexpr double kF0 = 150.0;
    const std::vector<double> input = signals::vowel(kF0, 28800, signals::kVowelA);

    Analysis analysis;
    WorldSynthesizer synth(48000, 5.0, 4096, 64, 64);
    std::vector<double> envelope(2049);
    std::vector<double> aperiodicity(2049);
    std::vector<double> output;
    std::vector<double> block(64);
    // Only frames with their full look-ahead are analysed: for 28800 samples the last centre is
    // 27600, which makes 116 frames.
    for (std::size_t centre = 0; centre + kLookahead + 1 <= input.size(); centre += kHop) {
        const double f0 = analysis.f0_at(input, centre);
        const double position = static_cast<double>(centre) / kFs;
        analysis.cheaptrick.estimate(input, position, f0, envelope);
        analysis.d4c.estimate(input, position, f0, aperiodicity);
        ASSERT_FALSE(synth.push_frame(f0, envelope, aperiodicity));
        // One frame can yield several blocks, so rendering repeats until it returns false, before
        // the next frame is pushed.
        while (synth.render(block)) {
            output.insert(output.end(), block.begin(), block.end());
        }
    }
    // The spectrum check below slices samples 4800 to 19199, so a shorter output has to stop the
    // test here.
    ASSERT_GT(output.size(), 19200u);

    // Pitch: the resynthesised voice analyses to the same f0.
    Analysis check;
    for (const std::size_t centre : {6000u, 12000u, 16000u}) {
        EXPECT_NEAR(check.f0_at(output, centre), kF0, 0.003 * kF0) << centre;
    }

    // Spectrum: the harmonics keep their levels relative to the strongest, within a few dB,
    // wherever they are within 30 dB of it; the overall level is kept too.
    const std::span<const double> before = std::span(input).subspan(4800, 14400);
    const std::span<const double> after = std::span(output).subspan(4800, 14400);
    std::vector<double> in_db;
    std::vector<double> out_db;
    // At 150 Hz this covers harmonics 1 to 26, the last at 3900 Hz.
    for (int k = 1; k * kF0 < 4000.0; ++k) {
        in_db.push_back(20.0 * std::log10(amplitude_at(before, k * kF0)));
        out_db.push_back(20.0 * std::log10(amplitude_at(after, k * kF0)));
    }
    const double in_peak = *std::max_element(in_db.begin(), in_db.end());
    const double out_peak = *std::max_element(out_db.begin(), out_db.end());
    // Overall level is judged here alone. Each side is then measured from its own peak, so a
    // uniform 1.5 dB loss passes this check and adds nothing to the differences per harmonic.
    EXPECT_NEAR(out_peak, in_peak, 2.0);
    for (std::size_t k = 0; k < in_db.size(); ++k) {
        if (in_db[k] > in_peak - 30.0) {
            EXPECT_NEAR(out_db[k] - out_peak, in_db[k] - in_peak, 3.0) << "harmonic " << k + 1;
        }
    }
}

}  // namespace
