/*
 * Checks the band filters, sample histories and period searches of AnalysisSignals on synthetic
 * tones at 48 kHz. Each case builds its own object, pushes a sine, a sawtooth or silence, and
 * measures at absolute positions counted from the first pushed sample. Some expected values are
 * worked out by hand, while others come from slow reference routines. One of these sums the
 * correlation over separately filtered samples; the loops over lags call the object's own
 * correlation, so they prove how lags are searched and not the correlation itself. Exact
 * comparisons demand that two paths give identical results.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/testing/allocation_counter.hpp>

#include "baby/analysis_signals.hpp"

namespace {

using namespace qm::effects::baby;

// The first argument is the share of the period searched on either side by periodicity_near, the
// second the shortest window in samples. The reference loops below repeat them as 0.03 and 480, so
// both places must change together.
AnalysisSignals analyzer_signals() {
    return AnalysisSignals(0.03, 480);
}

std::vector<double> sine(double hz, std::size_t length, double amplitude = 0.5) {
    std::vector<double> x(length);
    for (std::size_t i = 0; i < length; ++i) {
        x[i] = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0);
    }
    return x;
}

// Harmonics falling 1/k up to 8 kHz: rich and exactly periodic.
std::vector<double> sawtooth(double hz, std::size_t length) {
    std::vector<double> x(length, 0.0);
    // The strict bound leaves out a partial at exactly 8 kHz. A 220 Hz tone gets 36 partials, the
    // last at 7920 Hz; a fundamental of 8 kHz or more would give silence.
    for (int k = 1; hz * k < 8000.0; ++k) {
        const std::vector<double> partial = sine(hz * k, length, 0.3 / k);
        for (std::size_t i = 0; i < length; ++i) {
            x[i] += partial[i];
        }
    }
    return x;
}

void push_all(AnalysisSignals& signals, const std::vector<double>& x) {
    for (const double v : x) {
        signals.push(v);
    }
}

TEST(BabyAnalysisSignals, SplitsTheInputIntoItsBands) {
    // A 0.5 sine holds 0.125 of energy (-9.03 dB); the expected levels add the gain of each
    // band's cookbook sections at the tone, evaluated from their transfer functions. The
    // frequencies put whole cycles of the squared tone into the 1080 samples of a level.
    struct Case {
        double hz;
        double low_db;
        double full_db;
        double mid_db;
    };
    // The squared tones repeat every 60, 8 and 180 samples, and 1080 is a multiple of each, so the
    // measured level does not depend on the phase at which its samples begin.
    const Case cases[] = {
        {400.0, -9.04, -9.03, -9.06},             // inside every band
        {3000.0, -47.6, -9.03, -47.6},            // above the 1 kHz low-pass
        {48000.0 / 360.0, -9.21, -9.21, -23.46},  // below the 200 Hz high-pass of the mid band
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        AnalysisSignals signals = analyzer_signals();
        push_all(signals, sine(c.hz, 9600));
        // The measurement sits 150 ms into the tone, where the filters' starting transients have
        // died away and the steady-state gains apply.
        EXPECT_NEAR(signals.band_level_db(Band::Low, 7200), c.low_db, 0.1);
        EXPECT_NEAR(signals.band_level_db(Band::Full, 7200), c.full_db, 0.1);
        EXPECT_NEAR(signals.band_level_db(Band::Mid, 7200), c.mid_db, 0.1);
    }
    AnalysisSignals silent = analyzer_signals();
    push_all(silent, std::vector<double>(4800, 0.0));
    // Zero energy has no finite logarithm, so the level rests on a floor of -140 dB.
    EXPECT_NEAR(silent.band_level_db(Band::Low, 2400), -140.0, 1e-9);
    // No block held yet: -140 as well.
    EXPECT_EQ(analyzer_signals().band_level_db(Band::Full, 0), -140.0);
}

TEST(BabyAnalysisSignals, FindsThePeriodOfAPeriodicTone) {
    AnalysisSignals signals = analyzer_signals();
    push_all(signals, sawtooth(220.0, 9600));
    const std::uint64_t limit = signals.total_samples();
    // Stepping 1019 samples back leaves room for windows centred on c: at a lag of 218 and a
    // window of 480 they end 349 samples after c, still before the limit.
    const std::uint64_t c = limit - 1019;
    EXPECT_GT(signals.periodicity_at(c, limit, 220.0), 0.99);
    // 330 Hz is a lag of 145 samples, about two thirds of the true period of 218, where the
    // waveform does not line up with itself.
    EXPECT_LT(signals.periodicity_at(c, limit, 330.0), 0.5);
    // 222 Hz rounds to a period of 216 and a spread of 6, so lags 210 to 222 are tried and the
    // true 218 is among them.
    EXPECT_GT(signals.periodicity_near(c, limit, 222.0), 0.99);
    // With c at the limit the windows cannot be centred on it; their end is held at the newest
    // sample.
    EXPECT_GT(signals.periodicity_near(limit, limit, 220.0), 0.99);

    const PeriodMatch searched = signals.search_period(c, limit, 210.0, 2.0);
    // 210 Hz is a lag of 229, and 2 semitones around it span 204 to 258 in steps of 2. The search
    // lands on 218, or 220.18 Hz, because it returns whole lags.
    EXPECT_NEAR(searched.f0_hz, 220.0, 220.0 * 0.01);
    EXPECT_GT(searched.correlation, 0.99);
    const PeriodMatch refined = signals.refine_period(limit, limit, 212.0, 4.0);
    // The tolerance is 0.22 Hz, while neighbouring lags lie about 1 Hz apart here, so picking the
    // lag next to the right one would fail.
    EXPECT_NEAR(refined.f0_hz, 220.0, 220.0 * 0.001);
    EXPECT_GT(refined.correlation, 0.99);
}

TEST(BabyAnalysisSignals, GivesNothingForSamplesItDoesNotHold) {
    AnalysisSignals signals = analyzer_signals();
    push_all(signals, sawtooth(220.0, 600));
    // The two windows of 480 samples at a lag of 218 need 698 samples.
    EXPECT_EQ(signals.periodicity_at(300, 600, 220.0), 0.0);
    // Even the shortest lag tried, 211, needs 691 samples, so no lag in the spread can be
    // measured.
    EXPECT_EQ(signals.periodicity_near(300, 600, 220.0), 0.0);
    const PeriodMatch searched = signals.search_period(300, 600, 220.0, 2.0);
    // A search without a measurable lag hands back its starting period, rounded to a whole lag,
    // with a correlation of 0. The refinement below instead reports an f0 of 0, so callers have to
    // tell the two apart.
    EXPECT_NEAR(searched.f0_hz, 48000.0 / 218.0, 1e-9);
    EXPECT_EQ(searched.correlation, 0.0);
    const PeriodMatch refined = signals.refine_period(300, 600, 220.0, 2.0);
    EXPECT_EQ(refined.f0_hz, 0.0);
    // A range reaching one sample past the newest gives an empty span, not a shortened one.
    EXPECT_EQ(signals.raw(0, 601).size(), 0u);
    EXPECT_EQ(signals.raw(100, 600).size(), 500u);
}

TEST(BabyAnalysisSignals, SlidesItsHistoriesWithoutChangingAMeasure) {
    AnalysisSignals signals = analyzer_signals();
    const std::vector<double> x = sawtooth(180.0, 30000);
    // Fills the histories exactly to capacity, so that the single push further down is the one
    // that makes them slide.
    for (std::size_t i = 0; i < AnalysisSignals::kCapacity; ++i) {
        signals.push(x[i]);
    }
    const std::uint64_t c = 22000;
    const std::uint64_t limit = 23019;
    const double before = signals.periodicity_near(c, limit, 180.0);
    const PeriodMatch refined_before = signals.refine_period(c, limit, 175.0, 4.0);
    signals.push(x[AnalysisSignals::kCapacity]);
    // The slide keeps the latest kKeep samples and then takes the new one, hence the extra 1 in
    // the length. The base is the absolute position of the oldest sample held.
    EXPECT_EQ(signals.history_base(), AnalysisSignals::kCapacity - AnalysisSignals::kKeep);
    EXPECT_EQ(signals.history_length(), AnalysisSignals::kKeep + 1);
    // Positions stay absolute across a slide, so the same c and limit must reach the same samples
    // and give identical results.
    EXPECT_EQ(signals.periodicity_near(c, limit, 180.0), before);
    EXPECT_EQ(signals.refine_period(c, limit, 175.0, 4.0).f0_hz, refined_before.f0_hz);
    EXPECT_EQ(signals.raw(4800, 4810)[3], x[4803]);
}

// The normalized correlation of two windows of a band, summed sample by sample.
double direct_correlation(const std::vector<double>& band, std::int64_t end, std::int64_t lag,
                          std::int64_t window) {
    // Needs end - window - lag to be at least 0, and some energy in both windows: there is no
    // guard against dividing by zero.
    double cross = 0.0;
    double earlier = 0.0;
    double later = 0.0;
    for (std::int64_t i = end - window; i < end; ++i) {
        const double a = band[static_cast<std::size_t>(i - lag)];
        const double b = band[static_cast<std::size_t>(i)];
        cross += a * b;
        earlier += a * a;
        later += b * b;
    }
    return cross / std::sqrt(earlier * later);
}

TEST(BabyAnalysisSignals, CorrelatesAsASampleBySampleSumWhereverTheWindowsLie) {
    // Past the end of the ring's first lap, so that windows lie before, across and after the
    // place where it starts over, at every alignment of their ends.
    const std::vector<double> x = sawtooth(173.0, 53000);
    AnalysisSignals signals = analyzer_signals();
    push_all(signals, x);
    std::vector<double> low(x.size());
    std::vector<double> full(x.size());
    // One high-pass and two low-pass sections make the low band; the two Q values are those of a
    // fourth-order Butterworth low-pass. The full band has a high-pass of its own because each
    // section carries state from sample to sample.
    AnalysisBiquad low_sections[] = {AnalysisBiquad::high_pass(60.0, 0.707, 48000.0),
                                     AnalysisBiquad::low_pass(1000.0, 0.541, 48000.0),
                                     AnalysisBiquad::low_pass(1000.0, 1.307, 48000.0)};
    AnalysisBiquad full_section = AnalysisBiquad::high_pass(60.0, 0.707, 48000.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The innermost call runs first, so the order is high-pass, then the two low-passes.
        // Filtering starts at sample 0, as in the object, so that both start from the same state.
        low[i] = low_sections[2].run(low_sections[1].run(low_sections[0].run(x[i])));
        full[i] = full_section.run(x[i]);
    }
    struct Case {
        std::int64_t end;
        std::int64_t lag;
        std::int64_t window;
    };
    // The absolute position at which the ring starts over. With end at wrap + 480 and lag and
    // window of 480, the later window begins exactly there and the earlier one ends there.
    const auto wrap = static_cast<std::int64_t>(2 * AnalysisSignals::kCapacity);
    const Case cases[] = {
        {53000, 277, 480},      {53000, 1, 1},         {52999, 1103, 1601},
        {wrap + 7, 300, 900},   {wrap + 900, 277, 15}, {wrap - 3, 555, 1200},
        {wrap + 480, 480, 480}, {40001, 1000, 9999},   {34000, 17, 33},
    };
    for (const Case& c : cases) {
        // Sixteen consecutive ends also move the cases across the boundary: wrap + 7 becomes wrap
        // - 8 by the last shift.
        for (std::int64_t shift = 0; shift < 16; ++shift) {
            const std::int64_t end = c.end - shift;
            SCOPED_TRACE(::testing::Message() << end << " " << c.lag << " " << c.window);
            const double low_expected = direct_correlation(low, end, c.lag, c.window);
            const double full_expected = direct_correlation(full, end, c.lag, c.window);
            // The tolerance is relative, leaving room only for the rounding of sums taken in a
            // different order.
            EXPECT_NEAR(signals.correlation(Band::Low, end, c.lag, c.window), low_expected,
                        1e-12 * std::abs(low_expected));
            EXPECT_NEAR(signals.correlation(Band::Full, end, c.lag, c.window), full_expected,
                        1e-12 * std::abs(full_expected));
        }
    }
}

// The searches as plain loops over `correlation`, one lag at a time (the analyzer's lag rules).
double near_by_lags(const AnalysisSignals& s, std::int64_t c, std::int64_t limit, double f0) {
    const std::int64_t period = std::llround(48000.0 / f0);
    // The window covers at least one period but no less than 480 samples. At 60 Hz the period is
    // 800, so the window is 800, the spread 24 and the step 6: nine lags from 776 to 824.
    const std::int64_t window = std::max<std::int64_t>(period, 480);
    const std::int64_t spread = std::llround(static_cast<double>(period) * 0.03);
    double best = 0.0;
    for (std::int64_t lag = period - spread; lag <= period + spread;
         lag += std::max<std::int64_t>(spread / 4, 1)) {
        // Both windows together cover lag + window samples; half of that after c centres them on
        // it, unless the limit comes first.
        const std::int64_t end = std::min(limit, c + (lag + window) / 2);
        // Starting from 0 means a negative correlation is reported as 0. The better of the two
        // bands counts at each lag.
        best = std::max({best, s.correlation(Band::Low, end, lag, window),
                         s.correlation(Band::Full, end, lag, window)});
    }
    return best;
}

// The lags within ±st semitones of a period.
std::pair<std::int64_t, std::int64_t> lags_within(std::int64_t period, double st) {
    // Rounding outwards keeps the whole interval inside the range. A period of 240 and 2 semitones
    // give 213.8 to 269.4, hence lags 213 to 270. The lower bound of 1 keeps out a lag of 0, which
    // would correlate a window with itself.
    const auto p = static_cast<double>(period);
    return {
        std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(p * std::exp2(-st / 12.0))), 1),
        static_cast<std::int64_t>(std::ceil(p * std::exp2(st / 12.0)))};
}

PeriodMatch search_by_lags(const AnalysisSignals& s, std::int64_t c, std::int64_t limit, double f0,
                           double st) {
    const std::int64_t period = std::llround(48000.0 / f0);
    const auto [lo, hi] = lags_within(period, st);
    const std::int64_t window = std::max<std::int64_t>(period, 480);
    const auto base = static_cast<std::int64_t>(s.history_base());
    bool found = false;
    std::int64_t best_lag = period;
    double best = 0.0;
    // The range is cut into about 24 steps, and the last may stop short of hi: 213 to 270 has a
    // step of 2 and ends at 269.
    for (std::int64_t lag = lo; lag <= hi; lag += std::max<std::int64_t>((hi - lo) / 24, 1)) {
        const std::int64_t end = std::min(limit, c + (lag + window) / 2);
        // A lag whose earlier window starts before the oldest held sample is skipped. Shorter lags
        // may still fit, so the loop goes on.
        if (end - lag - window < base) {
            continue;
        }
        for (const Band band : {Band::Low, Band::Full}) {
            const double value = s.correlation(band, end, lag, window);
            // The flag lets the first measured lag win even when it is negative; the strict
            // comparison then keeps the shorter lag on a tie.
            if (!found || value > best) {
                found = true;
                best = value;
                best_lag = lag;
            }
        }
    }
    return {48000.0 / static_cast<double>(best_lag), std::max(best, 0.0)};
}

PeriodMatch refine_by_lags(const AnalysisSignals& s, std::int64_t c, std::int64_t limit, double f0,
                           double st) {
    const std::int64_t period = std::llround(48000.0 / f0);
    const auto [lo, hi] = lags_within(period, st);
    const std::int64_t step = std::max<std::int64_t>((hi - lo) / 16, 1);
    const std::int64_t window = std::max<std::int64_t>(2 * period, 480);
    // The end is computed once from the period, so all lags are compared against the same later
    // window, unlike in the search above.
    const std::int64_t end = std::min(limit, c + (period + window) / 2);
    const auto held = [&](std::int64_t lag) {
        return end - lag - window >= static_cast<std::int64_t>(s.history_base());
    };
    const auto value = [&](std::int64_t lag) {
        return s.correlation(Band::Full, end, lag, window);
    };
    bool found = false;
    std::int64_t best_lag = 0;
    double best = 0.0;
    for (std::int64_t lag = lo; lag <= hi; lag += step) {
        if (held(lag) && (!found || value(lag) > best)) {
            found = true;
            best = value(lag);
            best_lag = lag;
        }
    }
    if (!found) {
        return {};
    }
    // The fine pass changes best_lag as it goes, so its bounds need a fixed copy of the coarse
    // winner.
    const std::int64_t coarse = best_lag;
    for (std::int64_t lag = std::max(lo, coarse - step + 1); lag <= std::min(hi, coarse + step - 1);
         ++lag) {
        if (held(lag) && value(lag) > best) {
            best = value(lag);
            best_lag = lag;
        }
    }
    double offset = 0.0;
    // The longer neighbour reaches furthest back, so if it is held the shorter one is too. Both
    // must also lie inside the searched range.
    if (best_lag - 1 >= lo && best_lag + 1 <= hi && held(best_lag + 1)) {
        const double before = value(best_lag - 1);
        const double after = value(best_lag + 1);
        const double curvature = before - 2.0 * best + after;
        // A parabola through three points has a peak only when it curves downwards. With 0.90,
        // 0.98 and 0.94 the curvature is -0.12 and the offset 0.17 of a lag towards the larger
        // neighbour. The returned correlation stays that of the whole lag.
        if (curvature < 0.0) {
            offset = std::clamp((before - after) * 0.5 / curvature, -0.5, 0.5);
        }
    }
    return {48000.0 / (static_cast<double>(best_lag) + offset), std::max(best, 0.0)};
}

TEST(BabyAnalysisSignals, SearchesEqualTheirLagsMeasuredOneByOne) {
    // Searches ending at the newest sample take lags two at a time; they must find exactly what
    // one lag at a time finds, also where the oldest lags are no longer held.
    const std::vector<double> x = sawtooth(173.0, 30000);
    AnalysisSignals signals = analyzer_signals();
    push_all(signals, x);
    const auto t = static_cast<std::int64_t>(signals.total_samples());
    const auto base = static_cast<std::int64_t>(signals.history_base());
    struct Case {
        std::int64_t c;
        std::int64_t limit;
    };
    // These cover windows clamped at the newest sample, windows with room before it, an older
    // limit, and a place where 900 held samples fit the short periods but not the 1600 that 60 Hz
    // needs.
    const Case places[] = {{t, t}, {t - 1019, t}, {t - 7000, t - 7000}, {base + 900, base + 900}};
    for (const Case& at : places) {
        for (const double f0 : {60.0, 90.0, 147.0, 173.0, 220.0, 351.0, 700.0}) {
            SCOPED_TRACE(::testing::Message() << at.c << " " << at.limit << " " << f0);
            const auto c = static_cast<std::uint64_t>(at.c);
            const auto limit = static_cast<std::uint64_t>(at.limit);
            EXPECT_EQ(signals.periodicity_near(c, limit, f0),
                      near_by_lags(signals, at.c, at.limit, f0));
            for (const double st : {1.5, 2.0, 4.0}) {
                const PeriodMatch search = signals.search_period(c, limit, f0, st);
                const PeriodMatch search_expected = search_by_lags(signals, at.c, at.limit, f0, st);
                EXPECT_EQ(search.f0_hz, search_expected.f0_hz);
                EXPECT_EQ(search.correlation, search_expected.correlation);
                const PeriodMatch refined = signals.refine_period(c, limit, f0, st);
                const PeriodMatch refined_expected =
                    refine_by_lags(signals, at.c, at.limit, f0, st);
                EXPECT_EQ(refined.f0_hz, refined_expected.f0_hz);
                EXPECT_EQ(refined.correlation, refined_expected.correlation);
            }
        }
    }
}

TEST(BabyAnalysisSignals, APushedRunEqualsItsSamplesPushedOneByOne) {
    // Runs of uneven lengths, past the first slide of the histories.
    const std::vector<double> wave = sawtooth(137.0, 30000);
    // Both objects get the same float values, widened to double for the single pushes, so any
    // difference comes from the way they are pushed.
    const std::vector<float> x(wave.begin(), wave.end());
    AnalysisSignals by_sample = analyzer_signals();
    AnalysisSignals by_run = analyzer_signals();
    for (const float v : x) {
        by_sample.push(static_cast<double>(v));
    }
    std::size_t at = 0;
    // Run lengths go 1, 8, 57, 400, 776 and so on, staying between 1 and 1013, so that runs start
    // at uneven positions.
    for (std::size_t run = 1; at < x.size(); run = run * 7 % 1013 + 1) {
        const std::size_t n = std::min(run, x.size() - at);
        by_run.push(std::span(x).subspan(at, n));
        at += n;
    }
    // The positions used below mean the same samples in both objects only if totals and bases
    // agree, so a mismatch stops the test here.
    ASSERT_EQ(by_run.total_samples(), by_sample.total_samples());
    ASSERT_EQ(by_run.history_base(), by_sample.history_base());
    const std::uint64_t t = by_sample.total_samples();
    for (const Band band : {Band::Low, Band::Full, Band::Mid}) {
        EXPECT_EQ(by_run.band_level_db(band, t - 1019), by_sample.band_level_db(band, t - 1019));
    }
    for (const Band band : {Band::Low, Band::Full}) {
        EXPECT_EQ(by_run.correlation(band, 29000, 350, 1200),
                  by_sample.correlation(band, 29000, 350, 1200));
    }
    EXPECT_EQ(by_run.refine_period(t, t, 140.0, 4.0).f0_hz,
              by_sample.refine_period(t, t, 140.0, 4.0).f0_hz);
    const std::span<const double> run_raw = by_run.raw(t - 5000, t);
    const std::span<const double> sample_raw = by_sample.raw(t - 5000, t);
    EXPECT_TRUE(std::equal(run_raw.begin(), run_raw.end(), sample_raw.begin()));
}

TEST(BabyAnalysisSignals, PushesAndMeasuresWithoutAllocatingAndResetsToNew) {
    AnalysisSignals signals = analyzer_signals();
    const std::vector<double> x = sawtooth(150.0, 30000);
    {
        // The object and its input are built before the scope opens, so only pushing, measuring
        // and resetting are counted. The 30000 pushes include a slide of the histories.
        qm::testing::AllocationScope scope;
        for (const double v : x) {
            signals.push(v);
        }
        const std::uint64_t limit = signals.total_samples();
        signals.search_period(limit - 1019, limit, 150.0, 2.0);
        signals.refine_period(limit, limit, 150.0, 4.0);
        signals.band_level_db(Band::Mid, limit - 1019);
        signals.reset();
        EXPECT_EQ(scope.counts().allocations, 0u);
    }
    // Equal results from a new object show that filter state and histories left by the earlier
    // 30000 samples do not leak through the reset.
    AnalysisSignals fresh = analyzer_signals();
    for (std::size_t i = 0; i < 5000; ++i) {
        signals.push(x[i]);
        fresh.push(x[i]);
    }
    EXPECT_EQ(signals.band_level_db(Band::Low, 4000), fresh.band_level_db(Band::Low, 4000));
    EXPECT_EQ(signals.periodicity_at(3000, 5000, 150.0), fresh.periodicity_at(3000, 5000, 150.0));
}

}  // namespace
