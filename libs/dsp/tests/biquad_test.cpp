/*
 * Pins biquad_design down first, against tabulated cookbook values, an analytic Butterworth curve
 * and the limits for degenerate inputs, and then uses it as the yardstick for the ramped filters.
 * Those filters advance their parameter glides as samples are processed, while the coefficients
 * catch up in steps. Calls that take a position redesign at multiples of 16, so the tests feed
 * consecutive positions and record where the coefficients change. Many filter comparisons are
 * exact, which makes the order of arithmetic and the point of rounding to float part of what is
 * tested. The tests build their own filters and share just the constant table and two small
 * helpers.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/biquad.hpp>

#include "signal_helpers.hpp"

namespace {

using namespace qm::dsp;
using qm::dsp::testing::magnitude;

// The tolerance is absolute and applies to all five coefficients. A NaN coefficient fails too,
// because no comparison with NaN holds.
void expect_coeffs_near(const BiquadCoeffs& got, const BiquadCoeffs& want, double tolerance) {
    EXPECT_NEAR(got.b0, want.b0, tolerance);
    EXPECT_NEAR(got.b1, want.b1, tolerance);
    EXPECT_NEAR(got.b2, want.b2, tolerance);
    EXPECT_NEAR(got.a1, want.a1, tolerance);
    EXPECT_NEAR(got.a2, want.a2, tolerance);
}

struct DesignCase {
    BiquadKind kind;
    float freq, q, gain_db, rate;  // q: the resonance in dB for low- and high-pass
    BiquadCoeffs want;
};

BiquadShape shape_of(BiquadKind kind, float freq_hz, float q, float gain_db) {
    // The low- and high-pass rows carry decibels in q, the other kinds a plain quality factor. The
    // conditional below yields the chosen field itself, so the assignment writes one of the two
    // and the other keeps its default.
    const bool resonant = kind == BiquadKind::LowPass || kind == BiquadKind::HighPass;
    BiquadShape shape{.kind = kind, .freq_hz = freq_hz, .gain_db = gain_db};
    (resonant ? shape.resonance_db : shape.q) = q;
    return shape;
}

// Computed with tests/fixtures/make_reference_values.py from the audio-EQ-cookbook formulas.
const DesignCase kCookbook[] = {
    {BiquadKind::LowPass,
     1000.0f,
     -3.0103f,
     0.0f,
     48000.0f,
     {0.0039161266619037712, 0.0078322533238075424, 0.0039161266619037712, -1.8153410833333292,
      0.8310055899809442}},
    {BiquadKind::HighPass,
     300.0f,
     -5.3329f,
     0.0f,
     48000.0f,
     {0.96462625824164605, -1.9292525164832921, 0.96462625824164605, -1.928508537806642,
      0.92999649515994198}},
    {BiquadKind::HighPass,
     300.0f,
     2.3229f,
     0.0f,
     44100.0f,
     {0.98346233488225954, -1.9669246697645191, 0.98346233488225954, -1.9660260311920703,
      0.96782330833696795}},
    {BiquadKind::BandPass,
     1057.7455f,
     4.585681f,
     0.0f,
     48000.0f,
     {0.014825542941941787, 0, -0.014825542941941787, -1.9514925116093513, 0.97034891411611646}},
    {BiquadKind::LowShelf,
     200.0f,
     0.7f,
     6.0f,
     48000.0f,
     {1.0064455778511419, -1.9686123523200318, 0.96312005827284086, -1.9688501073857254,
      0.96932788105828938}},
    {BiquadKind::HighShelf,
     5000.0f,
     0.7f,
     -9.0f,
     44100.0f,
     {0.45625899528924557, -0.36593617358105884, 0.13125167981388969, -1.2328019113386695,
      0.45437641286074587}},
    {BiquadKind::Peaking,
     1900.0f,
     1.2f,
     6.0f,
     48000.0f,
     {1.0673736766831967, -1.8072388263195018, 0.79723754054087093, -1.8072388263195018,
      0.86461121722406753}},
    {BiquadKind::Notch,
     60.0f,
     10.0f,
     0.0f,
     48000.0f,
     {0.99960745910442894, -1.9991532577122086, 0.99960745910442894, -1.9991532577122086,
      0.99921491820885777}},
    {BiquadKind::AllPass,
     800.0f,
     0.5f,
     0.0f,
     96000.0f,
     {0.90053374888035953, -1.8979291334297597, 1, -1.8979291334297597, 0.90053374888035953}},
};

// At 1e-12 even the rounding of the inputs to float shows: 1057.7455f is off by about 1.7e-5 Hz,
// which moves the band-pass b0 of 0.0148 by some 2e-10. A regenerated table therefore has to start
// from the float values.
TEST(BiquadDesign, MatchesTheCookbookForEveryKind) {
    for (const DesignCase& c : kCookbook) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        expect_coeffs_near(biquad_design(c.rate, shape_of(c.kind, c.freq, c.q, c.gain_db)), c.want,
                           1e-12);
    }
    // Reference values to six digits.
    expect_coeffs_near(
        biquad_design(48000.0f,
                      {.kind = BiquadKind::LowPass, .freq_hz = 1000.0f, .resonance_db = -3.0103f}),
        {0.00391613, 0.00783225, 0.00391613, -1.81534, 0.831006}, 5e-6);
    // 5e-6 is half a step in the fifth decimal, the largest rounding error of a reference such as
    // -1.89532.
    expect_coeffs_near(
        biquad_design(
            48000.0f,
            {.kind = BiquadKind::Peaking, .freq_hz = 1000.0f, .q = 1.0f, .gain_db = 6.0f}),
        {1.04395, -1.89532, 0.867722, -1.89532, 0.911675}, 5e-6);
}

TEST(BiquadDesign, ButterworthResonancesGiveTheTextbookResponse) {
    // Q of the sections of an n-th order Butterworth: 1 / (2 cos(theta_k)).
    EXPECT_NEAR(std::pow(10.0, -3.0103 / 20.0), 1.0 / (2.0 * std::cos(std::numbers::pi / 4.0)),
                1e-5);
    // A fourth-order Butterworth has the angles pi/8 and 3 pi/8, hence Q of 0.5412 and 1.3066, or
    // -5.3329 and 2.3229 dB. These are the two resonances used for the sections below.
    EXPECT_NEAR(std::pow(10.0, -5.3329 / 20.0), 1.0 / (2.0 * std::cos(std::numbers::pi / 8.0)),
                1e-4);
    EXPECT_NEAR(std::pow(10.0, 2.3229 / 20.0), 1.0 / (2.0 * std::cos(3.0 * std::numbers::pi / 8.0)),
                1e-4);

    // Two sections make a bilinear fourth-order Butterworth: |H|^2 = 1 / (1 + (W / Wc)^8) with
    // prewarped frequencies W = tan(pi f / fs).
    const double rate = 48000.0;
    // Must agree with the 3000.0f in both designs, or the expected curve belongs to another
    // filter.
    const double cutoff = 3000.0;
    const BiquadCoeffs a = biquad_design(
        48000.0f, {.kind = BiquadKind::LowPass, .freq_hz = 3000.0f, .resonance_db = -5.3329f});
    const BiquadCoeffs b = biquad_design(
        48000.0f, {.kind = BiquadKind::LowPass, .freq_hz = 3000.0f, .resonance_db = 2.3229f});
    for (double hz : {100.0, 1000.0, 2500.0, 3000.0, 4000.0, 8000.0, 15000.0}) {
        SCOPED_TRACE(hz);
        // At the cutoff the ratio is 1 and the expected level -10 log10(2) = -3.01 dB. At 15 kHz
        // it is about 7.5, which gives roughly -70 dB.
        const double ratio =
            std::tan(std::numbers::pi * hz / rate) / std::tan(std::numbers::pi * cutoff / rate);
        const double want_db = -10.0 * std::log10(1.0 + std::pow(ratio, 8.0));
        // Sections in series multiply their magnitudes. Comparing in dB makes the tolerance
        // relative, so the deep stop band is held as tightly as the pass band.
        const double got_db = 20.0 * std::log10(magnitude(a, hz, rate) * magnitude(b, hz, rate));
        EXPECT_NEAR(got_db, want_db, 0.005);
    }
}

// The expected results are the filters' limits: a low-pass opened up to half the rate passes
// everything, and a low shelf at 0 Hz has no band left to lift. The tolerance of 1e-15 leaves room
// for a few rounding steps near 1, not for a merely close approximation.
TEST(BiquadDesign, DegenerateInputsGiveTheLimits) {
    const BiquadCoeffs unity = BiquadCoeffs::unity();
    const BiquadCoeffs zero = BiquadCoeffs::zero();
    const BiquadCoeffs plus6 = BiquadCoeffs::constant_gain(6.0);
    struct Case {
        BiquadKind kind;
        float freq, q, gain_db, rate;
        BiquadCoeffs want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Frequencies above half the rate act like half the rate (30000 Hz at 48000), and negative or
    // NaN ones like 0. A q of 0 means unlimited bandwidth, so a peak becomes a constant gain and a
    // notch removes everything; a NaN q gives the same kind of limit.
    const Case cases[] = {
        {BiquadKind::LowPass, 24000.0f, -3.0103f, 0.0f, 48000.0f, unity},
        {BiquadKind::HighPass, 24000.0f, -3.0103f, 0.0f, 48000.0f, zero},
        {BiquadKind::LowPass, 0.0f, -3.0103f, 0.0f, 48000.0f, zero},
        {BiquadKind::HighPass, 0.0f, -3.0103f, 0.0f, 48000.0f, unity},
        {BiquadKind::HighPass, nan, -3.0103f, 0.0f, 48000.0f, unity},
        {BiquadKind::BandPass, 1000.0f, 0.0f, 0.0f, 48000.0f, unity},
        {BiquadKind::BandPass, 30000.0f, 1.0f, 0.0f, 48000.0f, zero},
        {BiquadKind::Notch, 1000.0f, 0.0f, 0.0f, 48000.0f, zero},
        {BiquadKind::AllPass, 1000.0f, nan, 0.0f, 48000.0f, BiquadCoeffs::inverter()},
        {BiquadKind::Peaking, 1000.0f, 0.0f, 6.0f, 48000.0f, plus6},
        {BiquadKind::Peaking, -5.0f, 1.0f, 6.0f, 48000.0f, unity},
        {BiquadKind::LowShelf, 24000.0f, 1.0f, 6.0f, 48000.0f, plus6},
        {BiquadKind::LowShelf, 0.0f, 1.0f, 6.0f, 48000.0f, unity},
        {BiquadKind::HighShelf, 0.0f, 1.0f, 6.0f, 48000.0f, plus6},
        {BiquadKind::HighShelf, 30000.0f, 1.0f, 6.0f, 48000.0f, unity},
        // A rate of 0 (or NaN) behaves like frequency 0.
        {BiquadKind::LowPass, 1000.0f, -3.0103f, 0.0f, 0.0f, zero},
        {BiquadKind::HighShelf, 1000.0f, 1.0f, 6.0f, nan, plus6},
        // A NaN gain is 0 dB.
        {BiquadKind::Peaking, 1000.0f, 0.0f, nan, 48000.0f, unity},
    };
    for (const Case& c : cases) {
        // Kinds recur in this table, so the frequency is added to tell the rows apart.
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " " << c.freq << " Hz");
        expect_coeffs_near(biquad_design(c.rate, shape_of(c.kind, c.freq, c.q, c.gain_db)), c.want,
                           1e-15);
    }

    // Gains beyond 40 x log10(FLT_MAX) dB are clamped there.
    const BiquadCoeffs huge = biquad_design(
        48000.0f, {.kind = BiquadKind::Peaking, .freq_hz = 1000.0f, .q = 0.0f, .gain_db = 5000.0f});
    // With q at 0 the peak is a plain gain, so b0 shows the clamped value directly: about 1.16e77,
    // the square of FLT_MAX. That fits a double but would be infinite as a float.
    EXPECT_DOUBLE_EQ(huge.b0, std::pow(10.0, 1541.273576764145 / 20.0));
    const BiquadCoeffs shelf = biquad_design(
        48000.0f, {.kind = BiquadKind::LowShelf, .freq_hz = 1000.0f, .gain_db = 5000.0f});
    // isfinite rejects NaN as well as infinity, which covers an overflow in both halves of a
    // quotient.
    EXPECT_TRUE(std::isfinite(shelf.b0) && std::isfinite(shelf.a1));
}

// The glide covers positions 1 to 40. The redesigns at 16 and 32 catch it under way, the one at 48
// picks up the target, and by 64 there is nothing left to change.
TEST(RampedBiquad, GlidesAsAStaircaseOfControlPointRedesigns) {
    RampedBiquad filter(
        48000.0f, {.kind = BiquadKind::LowPass, .freq_hz = 1000.0f, .resonance_db = -3.0103f});
    filter.freq_hz.glide_to(2000.0f, 40);
    std::vector<std::uint32_t> redesigned_at;
    BiquadCoeffs before = filter.coeffs;
    for (std::uint32_t position = 1; position <= 64; ++position) {
        filter.process(position, 0.5f);
        // A redesign is noticed by its effect, so one that produced identical coefficients would
        // not be recorded.
        if (filter.coeffs != before) {
            redesigned_at.push_back(position);
            before = filter.coeffs;
            // The expected design reads the glide after the call, so the filter has to advance the
            // frequency before it redesigns for that sample.
            EXPECT_EQ(filter.coeffs, biquad_design(48000.0f, {.kind = BiquadKind::LowPass,
                                                              .freq_hz = filter.freq_hz.current,
                                                              .resonance_db = -3.0103f}));
        }
    }
    EXPECT_EQ(redesigned_at, (std::vector<std::uint32_t>{16, 32, 48}));
    EXPECT_EQ(filter.coeffs, biquad_design(48000.0f, {.kind = BiquadKind::LowPass,
                                                      .freq_hz = 2000.0f,
                                                      .resonance_db = -3.0103f}));
    EXPECT_FALSE(filter.dirty);
}

TEST(RampedBiquad, FiltersLikeTheDirectFormAndResetsToRest) {
    RampedBiquad filter(
        48000.0f, {.kind = BiquadKind::Peaking, .freq_hz = 1900.0f, .q = 1.2f, .gain_db = 6.0f});
    const BiquadCoeffs c = filter.coeffs;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    const auto input = qm::dsp::testing::sine(440.0, 48000.0, 64);
    for (std::uint32_t i = 0; i < input.size(); ++i) {
        const double x = input[i];
        // The grouping matters: double addition is not associative and the comparison below is
        // exact. The feedback terms also stay in double, with rounding to float only at the
        // output.
        const double y = ((c.b0 * x + c.b1 * x1) + c.b2 * x2) - c.a1 * y1 - c.a2 * y2;
        // The older value has to be moved first; assigning x1 before x2 would lose the previous
        // sample.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        ASSERT_EQ(filter.process(i, input[i]), static_cast<float>(y));
    }

    filter.gain_db.glide_to(-6.0f, 100);
    // Position 1 is not a control point, so the coefficients still belong to the old gain when
    // reset is called. Reset must therefore finish the glide and redesign as well as clear the
    // state.
    filter.process(1, 0.0f);
    filter.reset();
    EXPECT_EQ(filter.gain_db.current, -6.0f);
    EXPECT_FALSE(filter.gain_db.is_moving());
    EXPECT_EQ(filter.coeffs,
              biquad_design(
                  48000.0f,
                  {.kind = BiquadKind::Peaking, .freq_hz = 1900.0f, .q = 1.2f, .gain_db = -6.0f}));
    EXPECT_EQ(filter.state[0].x1, 0.0);
    EXPECT_EQ(filter.state[0].y1, 0.0);
    EXPECT_FALSE(filter.dirty);
}

// Without a position the cascade follows the glide at each sample. With one, a glide that ends at
// 10 stays unheard through position 15.
TEST(RampedBiquadCascade, ProcessRedesignsEverySampleButProcessAtWaitsForControlPoints) {
    RampedBiquadCascade eager(
        48000.0f, {.kind = BiquadKind::LowPass, .freq_hz = 1000.0f, .resonance_db = 3.0f});
    eager.freq_hz.glide_to(500.0f, 10);
    for (int i = 0; i < 10; ++i) {
        eager.process(0.1f);
        EXPECT_EQ(eager.coeffs, biquad_design(48000.0f, {.kind = BiquadKind::LowPass,
                                                         .freq_hz = eager.freq_hz.current,
                                                         .resonance_db = 3.0f}));
    }

    RampedBiquadCascade lazy(
        48000.0f, {.kind = BiquadKind::LowPass, .freq_hz = 1000.0f, .resonance_db = 3.0f});
    const BiquadCoeffs start = lazy.coeffs;
    lazy.freq_hz.glide_to(500.0f, 10);
    for (std::uint64_t position = 1; position < 16; ++position) {
        lazy.process(position, 0.1f);
        EXPECT_EQ(lazy.coeffs, start);
    }
    lazy.process(16, 0.1f);  // the glide ended at 10; its target takes effect here
    EXPECT_EQ(lazy.coeffs, biquad_design(48000.0f, {.kind = BiquadKind::LowPass,
                                                    .freq_hz = 500.0f,
                                                    .resonance_db = 3.0f}));

    // At rest and clean, nothing is redesigned whatever the position.
    RampedBiquadCascade rest(
        48000.0f, {.kind = BiquadKind::LowPass, .freq_hz = 1000.0f, .resonance_db = 3.0f});
    // Coefficients no design here would give. Writing them directly does not mark the filter
    // dirty, so they survive positions 0 and 32, both control points, as long as no redesign runs.
    const BiquadCoeffs marker{0.5, 0.0, 0.0, 0.0, 0.0};
    rest.coeffs = marker;
    rest.process(0, 1.0f);
    rest.process(32, 1.0f);
    EXPECT_EQ(rest.coeffs, marker);
}

TEST(RampedBiquadCascade, SecondSectionFiltersTheFirstsOutputInDoublePrecision) {
    RampedBiquadCascade cascade(48000.0f,
                                {.kind = BiquadKind::BandPass, .freq_hz = 1000.0f, .q = 2.0f});
    const BiquadCoeffs c = cascade.coeffs;
    BiquadState first;
    BiquadState second;
    for (std::uint32_t i = 0; i < 200; ++i) {
        const float x = (i % 7 == 0) ? 1.0f : -0.25f;
        // Both sections use the same coefficients but keep separate states. The value between them
        // stays a double; rounding it to float would upset the exact comparison.
        const double mid = first.run(c, x);
        ASSERT_EQ(cascade.process(i, x), static_cast<float>(second.run(c, mid)));
    }
}

// Counting starts at 0, itself a control point, so the first redesign comes with the first glide
// step. The 40 steps end at position 39 and the target is taken up at 48.
TEST(RampedBiquadQuad, RedesignsAtControlPointsInsideTheBlock) {
    RampedBiquadQuad quad(48000.0f, {.kind = BiquadKind::BandPass, .freq_hz = 3000.0f, .q = 1.0f});
    quad.freq_hz.glide_to(1000.0f, 40);
    std::vector<std::uint64_t> redesigned_at;
    BiquadCoeffs before = quad.coeffs;
    for (std::uint64_t n = 0; n < 64; ++n) {
        // Set afresh on each pass, because process writes its result back into the span.
        float sample = 0.25f;
        quad.process(n, std::span<float>(&sample, 1));
        if (quad.coeffs != before) {
            redesigned_at.push_back(n);
            before = quad.coeffs;
        }
    }
    EXPECT_EQ(redesigned_at, (std::vector<std::uint64_t>{0, 16, 32, 48}));
    EXPECT_EQ(
        quad.coeffs,
        biquad_design(48000.0f, {.kind = BiquadKind::BandPass, .freq_hz = 1000.0f, .q = 1.0f}));

    // A block starting at 5 waits for position 16 inside it, and equals sample-wise processing.
    RampedBiquadQuad whole(48000.0f, {.kind = BiquadKind::BandPass, .freq_hz = 3000.0f, .q = 1.0f});
    // Copied before either glide starts, so both filters begin with equal state and differ only in
    // how the samples are divided into calls.
    RampedBiquadQuad pieces = whole;
    whole.freq_hz.glide_to(1000.0f, 4);
    pieces.freq_hz.glide_to(1000.0f, 4);
    std::vector<float> block(20, 0.5f);
    std::vector<float> one_by_one = block;
    const BiquadCoeffs start = whole.coeffs;
    std::span<float> head(block.data(), 10);  // positions 5 to 14
    whole.process(5, head);
    EXPECT_EQ(whole.coeffs, start);
    // The position passed is that of the block's first sample, 5 + 10 = 15. The control point at
    // 16 is thus the second sample of this block, and the redesign has to happen between the two.
    whole.process(15, std::span<float>(block).subspan(10));  // 15 to 24
    EXPECT_EQ(
        whole.coeffs,
        biquad_design(48000.0f, {.kind = BiquadKind::BandPass, .freq_hz = 1000.0f, .q = 1.0f}));
    for (std::size_t n = 0; n < one_by_one.size(); ++n) {
        pieces.process(5 + n, std::span<float>(&one_by_one[n], 1));
    }
    // Exact equality: the output must not depend on where the block boundaries fall.
    EXPECT_EQ(block, one_by_one);
}

// Two equal band-pass sections ring with an envelope like t e^(-t/T), where T = 2q / (2 pi f) =
// 1.38 ms. That peaks near 66 samples at 48 kHz and 61 at 44.1 kHz; the largest sample sits on a
// nearby crest of the oscillation, at 68 and 62.
TEST(ImpulseResponsePeak, FindsTheBandPassGroupDelayOnACleanCopy) {
    RampedBiquadCascade band(48000.0f,
                             {.kind = BiquadKind::BandPass, .freq_hz = 1057.7455f, .q = 4.585681f});
    band.process(1.0f);                                 // the original's state does not matter
    EXPECT_EQ(impulse_response_peak(band, 4800), 68u);  // reference: independent simulation
    // The single sample of 1.0 is still in the first section's history; clearing the filter or
    // running the impulse through it directly would have replaced it.
    EXPECT_NE(band.state[0].x1, 0.0);                   // the original is untouched

    RampedBiquadCascade band44(
        44100.0f, {.kind = BiquadKind::BandPass, .freq_hz = 1057.7455f, .q = 4.585681f});
    EXPECT_EQ(impulse_response_peak(band44, 4410), 62u);

    EXPECT_EQ(impulse_response_peak(band, 0), 0u);
    // A low-pass at 0 Hz is designed as all-zero coefficients, so its impulse response has no peak
    // to find.
    RampedBiquadCascade silent(
        48000.0f, {.kind = BiquadKind::LowPass, .freq_hz = 0.0f, .resonance_db = -3.0103f});
    EXPECT_EQ(impulse_response_peak(silent, 100), 0u);  // all zeros: the earliest wins
}

}  // namespace
