/*
 * Turns a filter shape into second-order coefficients and finds where a cascade's impulse response
 * peaks. biquad_design first replaces non-finite parameters, then answers the edge cases of
 * frequency and q directly, and evaluates the trigonometric formulas for what remains. Those
 * formulas can therefore rely on a frequency strictly between 0 and Nyquist, and on a positive q
 * wherever they divide by it.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <quillmarsh/dsp/biquad.hpp>

namespace qm::dsp {

namespace {

// 40 x log10 of the largest finite float: beyond this, 10^(gain / 40) would overflow a float.
constexpr double kMaxDecibels = 1541.273576764145;

double finite_or(double value, double fallback) noexcept {
    return std::isfinite(value) ? value : fallback;
}

// Scales the transfer function so that a0 becomes 1 and need not be stored. The result holds b0,
// b1, b2, a1, a2 in that order; a0 must not be zero.
BiquadCoeffs normalised(double b0, double b1, double b2, double a0, double a1, double a2) noexcept {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace

BiquadCoeffs BiquadCoeffs::constant_gain(double gain_db) noexcept {
    return {std::pow(10.0, gain_db / 20.0), 0.0, 0.0, 0.0, 0.0};
}

BiquadCoeffs biquad_design(float sample_rate, const BiquadShape& shape) noexcept {
    const BiquadKind kind = shape.kind;
    const bool resonant = kind == BiquadKind::LowPass || kind == BiquadKind::HighPass;
    const double freq = finite_or(shape.freq_hz, 0.0);
    // For low- and high-pass `q` holds the resonance in dB until it is made linear below.
    const double q = finite_or(resonant ? shape.resonance_db : shape.q, 0.0);
    const double gain = std::clamp(finite_or(shape.gain_db, 0.0), -kMaxDecibels, kMaxDecibels);

    const double nyquist = 0.5 * static_cast<double>(sample_rate);
    // Frequency as a fraction of Nyquist: 12 kHz at a 48 kHz rate gives 0.5, hence theta = π/2
    // below. A non-finite frequency has already become 0 and takes the low edge.
    const double w = nyquist > 0.0 ? freq / nyquist : 0.0;  // NaN rates fail the test too
    const BiquadCoeffs gain_only = BiquadCoeffs::constant_gain(gain);

    // The edges, each the limit of the formulas below.
    if (w >= 1.0) {
        switch (kind) {
            case BiquadKind::HighPass:
            case BiquadKind::BandPass:
                return BiquadCoeffs::zero();
            case BiquadKind::LowShelf:
                return gain_only;
            default:
                return BiquadCoeffs::unity();
        }
    }
    if (!(w > 0.0)) {
        switch (kind) {
            case BiquadKind::LowPass:
            case BiquadKind::BandPass:
                return BiquadCoeffs::zero();
            case BiquadKind::HighShelf:
                return gain_only;
            default:
                return BiquadCoeffs::unity();
        }
    }
    // alpha = s / (2 q) below would divide by zero here. As q falls to 0, alpha grows without
    // bound and outweighs the other terms: the peaking ratio (1 + alpha·a) / (1 + alpha/a) tends
    // to a², which is the full gain, and the all-pass ratio tends to -1.
    if (q <= 0.0) {
        switch (kind) {
            case BiquadKind::BandPass:
                return BiquadCoeffs::unity();
            case BiquadKind::Peaking:
                return gain_only;
            case BiquadKind::Notch:
                return BiquadCoeffs::zero();
            case BiquadKind::AllPass:
                return BiquadCoeffs::inverter();
            default:
                break;  // low/high-pass read a resonance in dB, shelves ignore it
        }
    }

    // Square root of the amplitude gain: 40 dB gives a = 10, and a² = 100 is 40 dB. The shelf and
    // peaking formulas apply a once in the numerator and once through the denominator.
    const double a = std::pow(10.0, gain / 40.0);
    const double theta = std::numbers::pi * w;
    const double s = std::sin(theta);
    const double c = std::cos(theta);

    switch (kind) {
        case BiquadKind::LowPass:
        case BiquadKind::HighPass: {
            // Here q is a resonance in dB, so zero and negative values are valid: 0 dB gives q_lin
            // = 1 and alpha = s / 2.
            const double q_lin = std::pow(10.0, std::clamp(q, -kMaxDecibels, kMaxDecibels) / 20.0);
            const double alpha = s / (2.0 * q_lin);
            if (kind == BiquadKind::LowPass) {
                const double b = (1.0 - c) / 2.0;
                return normalised(b, 1.0 - c, b, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
            }
            const double b = (1.0 + c) / 2.0;
            return normalised(b, -(1.0 + c), b, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
        }
        case BiquadKind::BandPass: {
            const double alpha = s / (2.0 * q);
            return normalised(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
        }
        case BiquadKind::LowShelf:
        case BiquadKind::HighShelf: {
            // Equivalent to s / (2 q) with q fixed at 1/√2, so the shelves have one slope whatever
            // the shape's q says.
            const double alpha = (s / 2.0) * std::numbers::sqrt2;
            const double k = 2.0 * std::sqrt(a) * alpha;
            if (kind == BiquadKind::LowShelf) {
                return normalised(
                    a * ((a + 1.0) - (a - 1.0) * c + k), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                    a * ((a + 1.0) - (a - 1.0) * c - k), (a + 1.0) + (a - 1.0) * c + k,
                    -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - k);
            }
            return normalised(a * ((a + 1.0) + (a - 1.0) * c + k),
                              -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                              a * ((a + 1.0) + (a - 1.0) * c - k), (a + 1.0) - (a - 1.0) * c + k,
                              2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - k);
        }
        case BiquadKind::Peaking: {
            const double alpha = s / (2.0 * q);
            // Swapping a for 1/a exchanges numerator and denominator, so a cut exactly undoes a
            // boost of the same size, frequency and q. At 0 dB a is 1 and the two sides are equal,
            // leaving the signal unchanged.
            return normalised(1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c,
                              1.0 - alpha / a);
        }
        case BiquadKind::Notch: {
            const double alpha = s / (2.0 * q);
            return normalised(1.0, -2.0 * c, 1.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
        }
        case BiquadKind::AllPass: {
            const double alpha = s / (2.0 * q);
            return normalised(1.0 - alpha, -2.0 * c, 1.0 + alpha, 1.0 + alpha, -2.0 * c,
                              1.0 - alpha);
        }
    }
    return BiquadCoeffs::unity();  // an out-of-range kind value
}

// Feeds a unit impulse to a reset copy, so the caller's filter keeps its state, and returns the
// index of the largest magnitude among the first n outputs. The strict comparison keeps the
// earliest index on a tie.
std::uint32_t impulse_response_peak(const RampedBiquadCascade& filter, std::uint64_t n) noexcept {
    if (n == 0) {
        return 0;
    }
    RampedBiquadCascade probe = filter;
    probe.reset();
    std::uint64_t best_index = 0;
    // fmax turns a NaN first output into 0; a NaN kept in best would make each later comparison
    // false and pin the result to index 0.
    float best = std::fmax(std::fabs(probe.process(1.0f)), 0.0f);
    for (std::uint64_t i = 1; i < n; ++i) {
        const float magnitude = std::fabs(probe.process(0.0f));
        if (magnitude > best) {
            best = magnitude;
            best_index = i;
        }
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(best_index, UINT32_MAX));
}

}  // namespace qm::dsp
