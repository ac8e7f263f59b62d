// Every WORLD stage against reference outputs of the published WORLD library, on a synthetic
// vowel and a short stretch of synthetic male speech (fixtures/world/README.md). The tolerances
// are a few times the rounding differences of the two FFT implementations, so a changed constant
// anywhere in a stage shows.

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/world/cheaptrick.hpp>
#include <quillmarsh/dsp/world/d4c.hpp>
#include <quillmarsh/dsp/world/dio.hpp>
#include <quillmarsh/dsp/world/stonemask.hpp>
#include <quillmarsh/dsp/world/synth.hpp>

#include "world_reference_fixtures.hpp"

namespace {

using namespace qm::dsp::world;
namespace reference = qm::dsp::world::reference;

double relative_error(double value, double expected) {
    return std::abs(value - expected) / std::max(std::abs(expected), 1e-300);
}

// The DIO reference values give a zero-crossing kind no value past its last interval; the
// project's DIO extrapolates there along the last two intervals, as the published DIO does.
// That can only give a band a candidate it had none for: every band the reference found must
// match, and the best f0 is the reference's unless a band that gained a candidate wins.
TEST(WorldReference, DioMatchesTheReferenceBandByBand) {
    for (const reference::Analysed& input : reference::analysed_inputs()) {
        SCOPED_TRACE(input.name);
        Dio dio(48000, 60.0, 700.0, 2.0, 4, 4800);
        std::vector<double> candidates(8);
        std::vector<double> ratios(8);
        const reference::Table& table = input.dio;
        int gained_in_stream_frames = 0;
        for (std::size_t k = 0; k < table.rows.size(); ++k) {
            SCOPED_TRACE(k);
            const double position = input.time_s(k);
            const DioSegment segment = dio.segment(input.x.size(), position);
            EXPECT_EQ(segment.start, table.at(k, "seg_start"));
            EXPECT_EQ(segment.end, table.at(k, "seg_end"));
            const DioCandidate found = dio.estimate(input.x, position, candidates, ratios);

            std::vector<double> gained_candidates;
            for (std::size_t b = 0; b < 8; ++b) {
                SCOPED_TRACE(b);
                const double expected = table.at(k, "cand_" + std::to_string(b + 1));
                const double expected_ratio = table.at(k, "ratio_" + std::to_string(b + 1));
                if (expected > 0.0) {
                    EXPECT_LE(relative_error(candidates[b], expected), 1e-6);
                    EXPECT_LE(relative_error(ratios[b], expected_ratio), 1e-5);
                } else if (candidates[b] > 0.0) {
                    gained_candidates.push_back(candidates[b]);
                } else {
                    EXPECT_EQ(ratios[b], 1e17);
                }
            }
            if (k <= 95) {
                gained_in_stream_frames += static_cast<int>(gained_candidates.size());
            }
            const double expected_f0 = table.at(k, "dio_f0");
            const bool same_f0 = found.found == (expected_f0 > 0.0) &&
                                 (!found.found || relative_error(found.f0, expected_f0) <= 1e-6);
            if (!same_f0) {
                EXPECT_TRUE(found.found);
                EXPECT_TRUE(std::ranges::find(gained_candidates, found.f0) !=
                            gained_candidates.end())
                    << "f0 " << found.f0 << " instead of " << expected_f0;
            }
        }
        // On the steady vowel, candidates are gained only in the last frames, whose look-ahead
        // runs past the input's end: every frame a stream analysis completes (k ≤ 95) matches.
        if (input.name == "vowel120") {
            EXPECT_EQ(gained_in_stream_frames, 0);
        }
    }
}

TEST(WorldReference, StoneMaskRefinesAsTheReference) {
    for (const reference::Analysed& input : reference::analysed_inputs()) {
        SCOPED_TRACE(input.name);
        StoneMask stone_mask(48000, 3603);
        for (std::size_t k = 0; k < input.frame_count(); ++k) {
            SCOPED_TRACE(k);
            const double refined =
                stone_mask.refine(input.x, input.time_s(k), input.frames.at(k, "stonemask_f0_in"));
            const double expected = input.frames.at(k, "stonemask_f0_out");
            if (expected == 0.0) {
                EXPECT_EQ(refined, 0.0);
            } else {
                EXPECT_LE(relative_error(refined, expected), 1e-12);
            }
        }
    }
}

// The stored bins (0, 64, …, 2048) of one frame's spectrum.
std::vector<double> stored_bins(std::span<const double> spectrum) {
    std::vector<double> bins;
    for (std::size_t b = 0; b < reference::kBins; b += 64) {
        bins.push_back(spectrum[b]);
    }
    return bins;
}

TEST(WorldReference, CheapTrickEnvelopeMatchesTheReference) {
    for (const reference::Analysed& input : reference::analysed_inputs()) {
        SCOPED_TRACE(input.name);
        CheapTrick cheap_trick(48000, 4096, -0.15, 0.0);
        std::vector<double> envelope(reference::kBins);
        for (std::size_t k = 0; k < input.frame_count(); ++k) {
            SCOPED_TRACE(k);
            cheap_trick.estimate(input.x, input.time_s(k), input.frames.at(k, "stonemask_f0_out"),
                                 envelope);
            const std::vector<double> bins = stored_bins(envelope);
            const std::span<const double> expected =
                std::span(input.envelope_every64)
                    .subspan(k * reference::kStoredBins, reference::kStoredBins);
            const double peak_db = 10.0 * std::log10(*std::ranges::max_element(expected));
            for (std::size_t i = 0; i < bins.size(); ++i) {
                SCOPED_TRACE(i * 64);
                const double expected_db = 10.0 * std::log10(expected[i]);
                const double error_db = std::abs(10.0 * std::log10(bins[i]) - expected_db);
                // Bins far below the peak hold little more than the FFTs' rounding.
                EXPECT_LE(error_db, expected_db > peak_db - 100.0 ? 1e-4 : 0.05);
            }
        }
    }
}

// LoveTrain for every frame first, then the aperiodicity of every frame, from one instance: the
// order in which the reference drew its noise.
TEST(WorldReference, LoveTrainAndD4cMatchTheReference) {
    for (const reference::Analysed& input : reference::analysed_inputs()) {
        SCOPED_TRACE(input.name);
        D4c d4c(48000, 4096, 0.85);
        for (std::size_t k = 0; k < input.frame_count(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(
                d4c.love_train(input.x, input.time_s(k), input.frames.at(k, "stonemask_f0_out")),
                input.frames.at(k, "love_train"), 1e-12);
        }
        std::vector<double> aperiodicity(reference::kBins);
        int voiced = 0;
        for (std::size_t k = 0; k < input.frame_count(); ++k) {
            SCOPED_TRACE(k);
            const double f0 = input.frames.at(k, "stonemask_f0_out");
            voiced += f0 > 0.0 ? 1 : 0;
            d4c.estimate(input.x, input.time_s(k), f0, aperiodicity);
            const std::vector<double> bins = stored_bins(aperiodicity);
            const std::span<const double> expected =
                std::span(input.aperiodicity_every64)
                    .subspan(k * reference::kStoredBins, reference::kStoredBins);
            for (std::size_t i = 0; i < bins.size(); ++i) {
                SCOPED_TRACE(i * 64);
                EXPECT_NEAR(20.0 * std::log10(bins[i]), 20.0 * std::log10(expected[i]), 1e-5);
            }
        }
        EXPECT_GT(voiced, 40);
    }
}

// The synthesis reference's aperiodicity is stored at every 64th bin; between those it is
// linear in dB, so every bin follows.
std::vector<double> every_aperiodicity_bin(std::span<const double> stored) {
    std::vector<double> bins(reference::kBins);
    for (std::size_t b = 0; b < reference::kBins; ++b) {
        const std::size_t lo = b / 64;
        if (b % 64 == 0) {
            bins[b] = stored[lo];
            continue;
        }
        const double lo_db = 20.0 * std::log10(stored[lo]);
        const double hi_db = 20.0 * std::log10(stored[lo + 1]);
        const double fraction = static_cast<double>(b % 64) / 64.0;
        bins[b] = std::pow(10.0, (lo_db + (hi_db - lo_db) * fraction) / 20.0);
    }
    return bins;
}

// Voiced pulses, the voiced-to-unvoiced transition and noise excitation.
TEST(WorldReference, SynthesizerRendersAsTheReference) {
    const reference::Table f0s = reference::read_table("synth_input_f0.csv");
    const std::vector<double> spectra = reference::read_raw<double>("synth_input_spectrum.f64");
    const std::vector<double> aperiodicities =
        reference::read_raw<double>("synth_input_aperiodicity_every64.f64");
    const std::vector<double> expected = reference::read_raw<double>("synth_output_4800.f64");
    const std::size_t frames = spectra.size() / reference::kBins;
    ASSERT_EQ(aperiodicities.size(), frames * reference::kStoredBins);

    WorldSynthesizer synthesizer(48000, 5.0, 4096, 64, 64);
    std::vector<double> rendered;
    std::vector<double> block(64);
    for (std::size_t k = 0; k < frames; ++k) {
        const std::vector<double> aperiodicity = every_aperiodicity_bin(
            std::span(aperiodicities).subspan(k * reference::kStoredBins, reference::kStoredBins));
        ASSERT_FALSE(synthesizer.push_frame(
            f0s.at(k, "f0"), std::span(spectra).subspan(k * reference::kBins, reference::kBins),
            aperiodicity));
        while (synthesizer.render(block)) {
            rendered.insert(rendered.end(), block.begin(), block.end());
        }
    }
    // The stored frames render past the last voiced one (frame 14 ends at sample 3600).
    ASSERT_GE(rendered.size(), 3700u);
    const std::size_t compared = std::min(rendered.size(), expected.size());
    double peak = 0.0;
    for (std::size_t i = 0; i < compared; ++i) {
        peak = std::max(peak, std::abs(expected[i]));
    }
    for (std::size_t i = 0; i < compared; ++i) {
        ASSERT_LE(std::abs(rendered[i] - expected[i]), 1e-9 * peak) << "sample " << i;
    }
}

}  // namespace
