/*
 * Checks a pitch estimator, which turns samples and a position in seconds into one F0 with a
 * ratio, and the zero-crossing interval sets, which turn a waveform into frequencies over time.
 * The estimator tests share one configuration and a pair of output buffers with impossible fill
 * values; they go from derived sizes and the stretch analysed to results on tones, on unusable
 * input and under an allocation count. The interval tests start from crossings worked out by hand
 * for a single search. They then hold the four-in-one search to that single search, and to itself
 * when it starts late or stops early.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/world/dio.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>

#include "world_signals.hpp"

namespace {

using namespace qm::dsp::world;
namespace signals = qm::dsp::world::signals;

// The analyzer's settings: 60 to 700 Hz, two bands per octave, decimation by 4, 100 ms.
Dio analyzer_dio() {
    // The sizes, boundaries and sample positions expected in the tests follow from these
    // arguments, so a change here calls for new expected values there.
    return Dio(48000, 60.0, 700.0, 2.0, 4, 4800);
}

// With a look-ahead of 1018 samples the analysis ends at 3781 + 1018 + 1 = 4800, so an input of
// 4800 samples is used from its first to its last.
constexpr double kCentre = 3781.0 / 48000.0;  // the frame centre when 4800 samples are held

struct Bands {
    // Eight entries match number_of_bands() of analyzer_dio(). The fill of -1 is neither the 0.0
    // nor the 1e17 expected for a band without a candidate, so an entry left unwritten stands out.
    std::vector<double> candidates = std::vector<double>(8, -1.0);
    std::vector<double> ratios = std::vector<double>(8, -1.0);
};

TEST(WorldDio, DerivesItsSizesFromTheSettings) {
    const Dio dio = analyzer_dio();
    EXPECT_EQ(dio.decimation_ratio(), 4u);
    EXPECT_EQ(dio.actual_fs(), 12000.0);
    EXPECT_EQ(dio.filter_margin(), 765u);
    EXPECT_EQ(dio.min_fft_size(), 1024u);
    EXPECT_EQ(dio.max_fft_size(), 2048u);
    // Band b has its boundary at 60 · 2^((b + 1) / 2) Hz. The 700 Hz limit lies 2 · log2(700 / 60)
    // = 7.09 bands above 60 Hz, which gives eight bands, the last with its boundary at 960 Hz.
    EXPECT_EQ(dio.number_of_bands(), 8u);
    EXPECT_EQ(dio.lookahead(), 1018u);
    EXPECT_EQ(dio.max_len(), 4800u);

    // Settings out of range are adjusted: a decimation of 0 becomes 1 and a length of 3 becomes
    // 10. From 80 to 640 Hz is exactly three octaves, and at one band per octave that makes four
    // bands, not three.
    const Dio full_rate(16000, 80.0, 640.0, 1.0, 0, 3);
    EXPECT_EQ(full_rate.decimation_ratio(), 1u);
    EXPECT_EQ(full_rate.number_of_bands(), 4u);
    EXPECT_EQ(full_rate.max_len(), 10u);
    // A ratio of 40 is cut to 12, which leaves a rate of 4000 Hz.
    EXPECT_EQ(Dio(48000, 60.0, 700.0, 2.0, 40, 4800).decimation_ratio(), 12u);
}

TEST(WorldDio, AnalysesTheSamplesUpToTheLookAheadAfterThePosition) {
    const Dio dio = analyzer_dio();
    const DioSegment held = dio.segment(6000, kCentre);
    EXPECT_EQ(held.start, 0u);
    EXPECT_EQ(held.end, 4800u);  // 3781 + 1018 + 1
    // Decimation leaves 4800 / 4 + 1 = 1201 samples. With the filter margin of 765 that makes
    // 1966, too many for 1024 points but not for 2048.
    EXPECT_EQ(held.decimated_length, 1201u);
    EXPECT_EQ(held.fft_size, 2048u);

    // The end falls at 9000 + 1018 + 1 = 10019. Only the last 4800 samples before it are kept, so
    // the start moves on to 5219.
    const DioSegment later = dio.segment(20000, 9000.0 / 48000.0);
    EXPECT_EQ(later.end, 10019u);
    EXPECT_EQ(later.start, 10019u - 4800u);

    // The input stops before the look-ahead does, so the end is cut to the 3000 samples there are.
    const DioSegment short_input = dio.segment(3000, kCentre);
    EXPECT_EQ(short_input.start, 0u);
    EXPECT_EQ(short_input.end, 3000u);
    EXPECT_EQ(short_input.decimated_length, 751u);
    // The 751 samples alone would fit in 1024 points, but 751 + 765 = 1516 do not.
    EXPECT_EQ(short_input.fft_size, 2048u);

    // One second before the start is sample -48000, and the look-ahead does not bring that back to
    // zero. The end must be held at 0 and not wrap round to a huge unsigned number.
    EXPECT_EQ(dio.segment(6000, -1.0).end, 0u);
}

TEST(WorldDio, FindsNothingWithoutUsableInput) {
    Dio dio = analyzer_dio();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> tone = signals::sine(200.0, 4800);
    const std::vector<double> silence(4800, 0.0);
    struct Case {
        const char* name;
        std::span<const double> x;
        double position;
    };
    // Nine samples are one short of ten, the smallest max_len() seen above. The non-finite
    // positions come with a good tone, so the position alone must stop the search; the silence has
    // a good length and position but no crossings.
    for (const Case& c :
         {Case{"nine samples", std::span(tone).first(9), 0.0}, Case{"infinite position", tone, inf},
          Case{"NaN position", tone, nan}, Case{"silence", silence, kCentre}}) {
        Bands bands;
        const DioCandidate result = dio.estimate(c.x, c.position, bands.candidates, bands.ratios);
        EXPECT_FALSE(result.found) << c.name;
        // A failed search still fills every band, so values from an earlier call cannot survive in
        // the caller's buffers.
        EXPECT_EQ(bands.candidates, std::vector<double>(8, 0.0)) << c.name;
        EXPECT_EQ(bands.ratios, std::vector<double>(8, 1e17)) << c.name;
    }
}

TEST(WorldDio, FindsTheF0OfPureAndHarmonicTones) {
    Dio dio = analyzer_dio();
    for (const signals::PitchedTone& c : signals::pitched_tones(4800)) {
        Bands bands;
        const DioCandidate result = dio.estimate(c.x, kCentre, bands.candidates, bands.ratios);
        ASSERT_TRUE(result.found) << c.name;
        // The tolerance is relative: 0.3 % is 0.6 Hz for a tone of 200 Hz.
        EXPECT_NEAR(result.f0, c.f0, 0.003 * c.f0) << c.name;
        EXPECT_LT(result.ratio, 0.01) << c.name;
    }
}

TEST(WorldDio, OnlyBandsWhoseBoundaryLiesAboveTheF0YieldCandidates) {
    Dio dio = analyzer_dio();
    const std::vector<double> tone = signals::sine(200.0, 4800);
    Bands bands;
    const DioCandidate result = dio.estimate(tone, kCentre, bands.candidates, bands.ratios);
    ASSERT_TRUE(result.found);
    // Band boundaries: 84.9, 120, 169.7, 240, 339.4, 480, 678.8, 960 Hz. A candidate must lie
    // between half the boundary and the boundary.
    for (std::size_t b = 0; b < 8; ++b) {
        // 200 Hz lies between 120 and 240 (band 3) and between 169.7 and 339.4 (band 4). Band 2
        // ends at 169.7 and band 5 begins at 240, so neither can hold it.
        if (b == 3 || b == 4) {
            EXPECT_NEAR(bands.candidates[b], 200.0, 1.0) << b;
            EXPECT_LT(bands.ratios[b], 0.01) << b;
        } else {
            EXPECT_EQ(bands.candidates[b], 0.0) << b;
            EXPECT_EQ(bands.ratios[b], 1e17) << b;
        }
    }
    // The best band is the one with the smallest ratio.
    const double best = std::min(bands.ratios[3], bands.ratios[4]);
    EXPECT_EQ(result.ratio, best);
    EXPECT_EQ(result.f0,
              bands.ratios[3] <= bands.ratios[4] ? bands.candidates[3] : bands.candidates[4]);

    // Shorter outputs receive only what they hold.
    std::vector<double> two(2, -1.0);
    // The two entries cover bands 0 and 1, which have no candidate, and there is no room for
    // ratios at all. The F0 must still come out the same, so the choice of the best band cannot
    // rest on the caller's buffers.
    const DioCandidate again = dio.estimate(tone, kCentre, two, std::span<double>());
    EXPECT_EQ(two, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(again.f0, result.f0);
}

TEST(WorldDio, EstimatesWithoutAllocating) {
    Dio dio = analyzer_dio();
    const std::vector<double> tone = signals::sawtooth_like(130.0, 6000);
    Bands bands;
    // The scope starts after the estimator, the tone and the buffers have made their own
    // allocations. It therefore counts what estimate() does, the very first call included.
    qm::testing::AllocationScope scope;
    // With 6000 samples of input the three positions give different stretches: 0 to 4800, 0 to
    // 3419 and 1019 to 5819.
    for (const double position : {kCentre, 0.05, 0.1}) {
        dio.estimate(tone, position, bands.candidates, bands.ratios);
    }
    EXPECT_EQ(scope.counts().allocations, 0u);
}

TEST(WorldZeroCrossingIntervals, GivesNoValueBeforeItsIntervalsAndExtrapolatesAfterThem) {
    ZeroCrossingIntervals set(64);
    // Falling crossings at (1-based) 2.5, 6.5 and 10.5 samples: two intervals of 4 samples
    // (25 Hz at 100 Hz sampling) with mid-points at 0.045 and 0.085 s.
    const std::vector<double> signal{1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1};
    ASSERT_EQ(set.collect(signal, 100.0), 2u);
    EXPECT_FALSE(set.value_at(0.0449).has_value());
    ASSERT_TRUE(set.value_at(0.045).has_value());
    EXPECT_DOUBLE_EQ(*set.value_at(0.06), 25.0);
    EXPECT_DOUBLE_EQ(*set.value_at(0.085), 25.0);
    // The line through the last two mid-points is carried on; both are at 25 Hz here, so it stays
    // flat.
    EXPECT_DOUBLE_EQ(*set.value_at(0.2), 25.0);

    // Intervals of 4 and 5 samples (25 and 20 Hz, mid-points 0.045 and 0.09 s): past the last
    // mid-point the line through both goes on, 5 Hz lower every 0.045 s.
    const std::vector<double> slowing{1, 1, -1, -1, 1, 1, -1, -1, 1, 1, 1, -1, -1};
    // The set is used again, and collect() must drop the earlier intervals, or the count would be
    // 4.
    ASSERT_EQ(set.collect(slowing, 100.0), 2u);
    // Halfway between the mid-points, hence halfway between 25 and 20 Hz.
    EXPECT_NEAR(*set.value_at(0.0675), 22.5, 1e-12);
    EXPECT_NEAR(*set.value_at(0.09), 20.0, 1e-12);
    EXPECT_NEAR(*set.value_at(0.135), 15.0, 1e-12);
    EXPECT_FALSE(set.value_at(0.0449).has_value());

    // One interval alone gives no value.
    ASSERT_EQ(set.collect(std::span(signal).first(8), 100.0), 1u);
    EXPECT_FALSE(set.value_at(0.045).has_value());
    EXPECT_EQ(set.collect(std::span(signal).first(1), 100.0), 0u);
}

TEST(WorldZeroCrossingIntervals, ASearchFromALaterSampleGivesTheSameValuesWhereItReachesBack) {
    // A gliding, wobbling wave with some noise, so the intervals differ from one to the next.
    std::vector<double> signal(1200);
    std::uint32_t state = 2024u;
    double phase = 0.0;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        // The fixed seed gives the same noise on every run. The upper 24 bits divided by 2^24 lie
        // in [0, 1).
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
        // Adding up the phase keeps the wave continuous while its frequency climbs from 90 to
        // about 210 Hz over 0.1 s.
        phase += 2.0 * std::numbers::pi * (90.0 + 0.1 * static_cast<double>(i)) / 12000.0;
        signal[i] = std::sin(phase) + 0.3 * std::sin(2.7 * phase) + 0.05 * noise;
    }
    ZeroCrossingIntervals all[4] = {ZeroCrossingIntervals(2048), ZeroCrossingIntervals(2048),
                                    ZeroCrossingIntervals(2048), ZeroCrossingIntervals(2048)};
    ZeroCrossingIntervals late[4] = {ZeroCrossingIntervals(2048), ZeroCrossingIntervals(2048),
                                     ZeroCrossingIntervals(2048), ZeroCrossingIntervals(2048)};
    // The reference is one search over the whole signal.
    ZeroCrossingIntervals::collect_four(signal, 12000.0, all[0], all[1], all[2], all[3]);
    int compared = 0;
    // The signal lasts 0.1 s, so the value at 0.12 s is an extrapolated one.
    for (const double t : {0.03, 0.0788, 0.0951, 0.0999, 0.12}) {
        // Searched to the end, or stopped once every kind is past t.
        for (const double stop_after : {std::numeric_limits<double>::infinity(), t}) {
            for (std::size_t first = 1; first < signal.size(); first += 37) {
                ZeroCrossingIntervals::collect_four(signal, 12000.0, late[0], late[1], late[2],
                                                    late[3], first, stop_after);
                for (std::size_t kind = 0; kind < 4; ++kind) {
                    // A search that began too late lacks the intervals needed at t and promises
                    // nothing there.
                    if (!late[kind].reaches_back_to(t)) {
                        continue;
                    }
                    ++compared;
                    ASSERT_TRUE(all[kind].value_at(t).has_value()) << t << " " << first;
                    // Compared exactly, because a late start must find the same crossings and not
                    // merely near ones.
                    ASSERT_EQ(*late[kind].value_at(t), *all[kind].value_at(t))
                        << t << " " << first << " " << kind << " " << stop_after;
                }
            }
        }
    }
    // If reaches_back_to() refused nearly everything, the loops would pass without comparing. At
    // most 5 · 2 · 33 · 4 = 1320 comparisons are possible.
    EXPECT_GT(compared, 100);
}

TEST(WorldZeroCrossingIntervals, FourKindsInOnePassAreThoseOfTheSignalItsNegationAndItsSlopes) {
    // Exact zeros, flat stretches (zero slopes), values so small their products underflow, huge
    // ones, an infinity and a NaN, at odd and even lengths and crossings at both ends.
    std::vector<double> signal = {1.0,
                                  -1.0,
                                  0.0,
                                  0.0,
                                  2.0,
                                  2.0,
                                  2.0,
                                  -3.0,
                                  1e-200,
                                  -1e-200,
                                  1e-170,
                                  1e-180,
                                  5e300,
                                  -5e300,
                                  1.0,
                                  0.5,
                                  0.5,
                                  -0.5,
                                  std::numeric_limits<double>::infinity(),
                                  0.0,
                                  -2.0,
                                  std::nan(""),
                                  1.0,
                                  -1.0,
                                  1.0};
    std::uint32_t state = 77u;
    for (std::size_t i = 0; i < 300; ++i) {
        state = state * 1664525u + 1013904223u;
        signal.push_back(std::sin(0.09 * static_cast<double>(i)) +
                         static_cast<double>(state >> 8) / 16777216.0 * 0.2 - 0.1);
    }
    signal.insert(signal.end(), {0.0, 0.0, 1.0, -1.0});
    // Lengths 24 and 25 end the hand-written values on -1 and on 1. The whole signal of 329 values
    // ends with a fall from 1 to -1, and with one value fewer it stops just before that fall.
    for (const std::size_t n :
         {std::size_t{3}, std::size_t{24}, std::size_t{25}, signal.size(), signal.size() - 1}) {
        const std::span<const double> s = std::span(signal).first(n);
        std::vector<double> negated(n);
        std::vector<double> slope(n - 1);
        std::vector<double> negated_slope(n - 1);
        for (std::size_t i = 0; i < n; ++i) {
            // A single search finds falling crossings, so negating the signal makes it find the
            // rising ones. In the same way the falls of the slope are the signal's peaks, and
            // those of the negated slope its dips.
            negated[i] = -s[i];
            if (i + 1 < n) {
                slope[i] = s[i + 1] - s[i];
                negated_slope[i] = -slope[i];
            }
        }
        ZeroCrossingIntervals four[4] = {ZeroCrossingIntervals(512), ZeroCrossingIntervals(512),
                                         ZeroCrossingIntervals(512), ZeroCrossingIntervals(512)};
        ZeroCrossingIntervals::collect_four(s, 100.0, four[0], four[1], four[2], four[3]);
        const std::span<const double> sources[4] = {s, negated, slope, negated_slope};
        for (std::size_t kind = 0; kind < 4; ++kind) {
            ZeroCrossingIntervals one(512);
            ASSERT_EQ(four[kind].count(), one.collect(sources[kind], 100.0)) << n << " " << kind;
            // The times run past the end of the signal so that extrapolated values are compared as
            // well.
            for (double t = 0.0; t < static_cast<double>(n) / 100.0 + 0.05; t += 0.0037) {
                const std::optional<double> expected = one.value_at(t);
                const std::optional<double> got = four[kind].value_at(t);
                ASSERT_EQ(got.has_value(), expected.has_value()) << n << " " << kind << " " << t;
                // NaN is unequal to itself, so where one is expected only the presence of a value
                // is compared.
                if (expected && !std::isnan(*expected)) {
                    ASSERT_EQ(*got, *expected) << n << " " << kind << " " << t;
                }
            }
        }
    }
}

}  // namespace
