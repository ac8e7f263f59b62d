// DIO and StoneMask on low voices (60 to 80 Hz), analysed the way the streaming analyzer cuts its
// input: every frame's window ends 1018 samples after the frame centre.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/world/dio.hpp>
#include <quillmarsh/dsp/world/stonemask.hpp>

#include "world_signals.hpp"

namespace {

using namespace qm::dsp::world;
namespace signals = qm::dsp::world::signals;

constexpr std::uint64_t kHop = 240;
constexpr std::uint64_t kLookAhead = 1018;

double cents(double f, double reference) {
    return 1200.0 * std::log2(f / reference);
}

// The analyzer's window for frame k: the `length` samples before centre + look-ahead + 1, and
// the frame centre's position in it.
struct FrameWindow {
    std::span<const double> samples;
    double position_s;
};

FrameWindow frame_window(std::span<const double> x, std::uint64_t k, std::uint64_t length) {
    const std::uint64_t centre = kHop * k;
    const std::uint64_t end = centre + kLookAhead + 1;
    const std::uint64_t start = end > length ? end - length : 0;
    return {x.subspan(start, end - start), static_cast<double>(centre - start) / 48000.0};
}

TEST(WorldLowVoice, DioFindsSteadyLowVowelsOnEveryFrame) {
    Dio dio(48000, 60.0, 700.0, 2.0, 4, 4800);
    std::vector<double> candidates(8);
    std::vector<double> ratios(8);
    constexpr std::size_t kLength = 24000;
    for (double f0 = 61.0; f0 <= 80.0; f0 += 1.0) {
        SCOPED_TRACE(f0);
        const std::vector<double> x = signals::vowel(f0, kLength, signals::kVowelA);
        // Every frame whose 100 ms window lies wholly inside the vowel.
        for (std::uint64_t k = 16; kHop * k + kLookAhead + 1 <= kLength; ++k) {
            SCOPED_TRACE(k);
            const FrameWindow window = frame_window(x, k, 4800);
            const DioCandidate found =
                dio.estimate(window.samples, window.position_s, candidates, ratios);
            ASSERT_TRUE(found.found);
            EXPECT_LT(std::abs(cents(found.f0, f0)), 25.0);
        }
    }
}

// A vowel gliding exponentially from f_start to f_end over its length, with its two lowest
// harmonics 26 dB down (as through a thin microphone or a voice weak in its fundamental), so
// that samples outside the window's cycles weigh on the lowest harmonics StoneMask reads.
struct Glide {
    double f_start;
    double f_end;
    std::vector<double> x;

    double f0_at(std::uint64_t sample) const {
        return f_start * std::pow(f_end / f_start,
                                  static_cast<double>(sample) / static_cast<double>(x.size()));
    }
};

Glide weak_fundamental_glide(double f_start, double f_end, std::size_t length) {
    const double fs = 48000.0;
    const double rate = std::log(f_end / f_start) / (static_cast<double>(length) / fs);
    std::vector<double> amplitudes;
    for (int k = 1; f_end * k < 8000.0; ++k) {
        const double weak = k <= 2 ? 0.05 : 1.0;
        amplitudes.push_back(signals::vocal_tract_gain(f_start * k, signals::kVowelA) / k * weak);
    }
    Glide glide{f_start, f_end, std::vector<double>(length, 0.0)};
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / fs;
        const double phase = 2.0 * std::numbers::pi * f_start * std::expm1(rate * t) / rate;
        for (std::size_t k = 0; k < amplitudes.size(); ++k) {
            const double stagger = 0.7 * static_cast<double>(k * k);
            glide.x[i] += amplitudes[k] * std::sin(phase * static_cast<double>(k + 1) + stagger);
        }
    }
    const double peak = *std::ranges::max_element(glide.x);
    for (double& v : glide.x) {
        v *= 0.5 / peak;
    }
    return glide;
}

TEST(WorldLowVoice, StoneMaskFollowsALowGlideWithinItsLookAhead) {
    const Glide glide = weak_fundamental_glide(60.0, 80.0, 48000);
    StoneMask stone_mask(48000, 3603);
    double worst_fitted = 0.0;
    double worst_held = 0.0;
    // From the first frame whose 60 Hz window starts inside the signal.
    for (std::uint64_t k = 6; kHop * k + kLookAhead + 1 <= glide.x.size(); ++k) {
        SCOPED_TRACE(k);
        const double truth = glide.f0_at(kHop * k);
        const FrameWindow window = frame_window(glide.x, k, 19200);
        for (const double estimate : {truth * 1.02, truth / 1.02}) {
            const double position =
                stone_mask.fitted_position(window.samples.size(), window.position_s, estimate);
            const double fitted = stone_mask.refine(window.samples, position, estimate);
            worst_fitted = std::max(worst_fitted, std::abs(cents(fitted, truth)));
            const double held = stone_mask.refine(window.samples, window.position_s, estimate);
            worst_held = std::max(worst_held, std::abs(cents(held, truth)));
        }
    }
    EXPECT_LT(worst_fitted, 5.0);
    // The signal does expose the fault: read past the look-ahead, f0 is tens of cents off.
    EXPECT_GT(worst_held, 30.0);
}

TEST(WorldLowVoice, StoneMaskMovesItsWindowBackOnlyAsFarAsItMust) {
    const StoneMask stone_mask(48000, 3603);
    // 60 Hz: half window 1201 samples, 2403 in all; 80 Hz: half window 901.
    struct Case {
        std::uint64_t length;
        double position_samples;
        double f0;
        double expected_samples;
    };
    const Case cases[] = {
        {19200, 19200 - 1019, 60.0, 19200 - 1201},  // the analyzer's window at 60 Hz
        {19200, 19200 - 1019, 80.0, 19200 - 1019},  // already fits
        {19200, 19200 - 1201, 60.0, 19200 - 1201},  // ends exactly at the last sample
        {19200, 19200 - 1200, 60.0, 19200 - 1201},  // one sample too far
        {2403, 2000, 60.0, 1202},                   // the shortest slice that holds the window
        {2402, 2000, 60.0, 2000},                   // too short: left alone
        {19200, 5000, 60.0, 5000},                  // well inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        SCOPED_TRACE(c.position_samples);
        EXPECT_NEAR(
            stone_mask.fitted_position(c.length, c.position_samples / 48000.0, c.f0) * 48000.0,
            c.expected_samples, 1e-9);
    }
}

TEST(WorldLowVoice, AFittedWindowReadsOnlySamplesThatAreThere) {
    // Cut or whole, the refinement at a fitted position sees the same samples.
    const Glide glide = weak_fundamental_glide(60.0, 80.0, 24000);
    StoneMask stone_mask(48000, 3603);
    for (const std::uint64_t k : {10u, 20u, 30u}) {
        SCOPED_TRACE(k);
        const FrameWindow window = frame_window(glide.x, k, 19200);
        const double f0 = glide.f0_at(kHop * k);
        const double position =
            stone_mask.fitted_position(window.samples.size(), window.position_s, f0);
        ASSERT_LT(position, window.position_s);
        const auto start = static_cast<double>(window.samples.data() - glide.x.data());
        EXPECT_EQ(stone_mask.refine(window.samples, position, f0),
                  stone_mask.refine(glide.x, position + start / 48000.0, f0));
    }
}

}  // namespace
