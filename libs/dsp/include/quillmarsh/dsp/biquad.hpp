#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <quillmarsh/dsp/linear_ramp.hpp>

namespace qm::dsp {

// The audio-EQ-cookbook filter kinds.
enum class BiquadKind : std::uint8_t {
    LowPass = 0,
    HighPass = 1,
    BandPass = 2,  // constant 0 dB peak gain
    LowShelf = 3,
    HighShelf = 4,
    Peaking = 5,
    Notch = 6,
    AllPass = 7,
};

// The resonance of a second-order Butterworth section.
inline constexpr float kButterworthResonanceDb = -3.0103f;

// One section's design parameters. Each kind reads only its own fields: low- and high-pass
// their resonance in decibels, band-pass, peaking, notch and all-pass a linear Q, the shelves
// and peaking a gain (shelf slope 1).
struct BiquadShape {
    BiquadKind kind = BiquadKind::LowPass;
    float freq_hz = 1000.0f;
    float resonance_db = kButterworthResonanceDb;  // low- and high-pass
    float q = 0.70710677f;                         // band-pass, peaking, notch, all-pass
    float gain_db = 0.0f;                          // shelves and peaking
};

// Normalised second-order coefficients (a0 = 1 implied).
struct BiquadCoeffs {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    static constexpr BiquadCoeffs unity() noexcept { return {1.0, 0.0, 0.0, 0.0, 0.0}; }
    static constexpr BiquadCoeffs zero() noexcept { return {0.0, 0.0, 0.0, 0.0, 0.0}; }
    static constexpr BiquadCoeffs inverter() noexcept { return {-1.0, 0.0, 0.0, 0.0, 0.0}; }
    // A plain gain of 10^(gain_db / 20).
    static BiquadCoeffs constant_gain(double gain_db) noexcept;

    friend bool operator==(const BiquadCoeffs&, const BiquadCoeffs&) = default;
};

// Designs one cookbook section. Never fails: degenerate inputs (a frequency at or beyond
// Nyquist, at or below 0, a Q of 0, a rate that is not positive) give the limit of the formula,
// which is one of the special sets above.
//
//     const BiquadCoeffs hum = biquad_design(48000.0f, {.kind = BiquadKind::Notch,
//                                                       .freq_hz = 50.0f, .q = 10.0f});
BiquadCoeffs biquad_design(float sample_rate, const BiquadShape& shape) noexcept;

// Direct-form-I state of one section, in double precision.
struct BiquadState {
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;

    double run(const BiquadCoeffs& c, double x) noexcept {
        const double y = ((c.b0 * x + c.b1 * x1) + c.b2 * x2) - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// `Sections` identical sections in series whose design parameters may glide linearly, one ramp
// step per processed sample. The owner starts glides on the ramps directly; each ramp moves
// the field of BiquadShape with its name.
template <std::size_t Sections>
struct RampedBiquadSections {
    std::array<BiquadState, Sections> state{};
    BiquadCoeffs coeffs;
    float sample_rate = 48000.0f;
    LinearRamp freq_hz;
    LinearRamp resonance_db;
    LinearRamp q;
    LinearRamp gain_db;
    BiquadKind kind = BiquadKind::LowPass;
    bool dirty = false;  // a parameter moved since the coefficients were designed

    RampedBiquadSections() = default;
    // Designed at once, ramps at rest on the shape's values, state zero.
    RampedBiquadSections(float rate, const BiquadShape& shape) noexcept
        : coeffs(biquad_design(rate, shape)),
          sample_rate(rate),
          freq_hz(LinearRamp::at_rest(shape.freq_hz)),
          resonance_db(LinearRamp::at_rest(shape.resonance_db)),
          q(LinearRamp::at_rest(shape.q)),
          gain_db(LinearRamp::at_rest(shape.gain_db)),
          kind(shape.kind) {}

    // The shape at the ramps' current values.
    BiquadShape current_shape() const noexcept {
        return {kind, freq_hz.current, resonance_db.current, q.current, gain_db.current};
    }

    // Snaps every ramp to its target, redesigns, clears `dirty` and the state.
    void reset() noexcept {
        freq_hz.snap();
        resonance_db.snap();
        q.snap();
        gain_db.snap();
        redesign();
        state = {};
    }

    // Designs the coefficients from the ramps' current values and clears `dirty`.
    void redesign() noexcept {
        coeffs = biquad_design(sample_rate, current_shape());
        dirty = false;
    }

  protected:
    // One step of every moving ramp; marks the filter dirty when anything moved.
    bool step_ramps() noexcept {
        if (freq_hz.remaining == 0 && resonance_db.remaining == 0 && q.remaining == 0 &&
            gain_db.remaining == 0) {
            return false;
        }
        freq_hz.step();
        resonance_db.step();
        q.step();
        gain_db.step();
        dirty = true;
        return true;
    }

    double filter(double x) noexcept {
        // A local copy: the state stores could otherwise alias the coefficients and force the
        // compiler to reload them for every section.
        const BiquadCoeffs c = coeffs;
        for (BiquadState& section : state) {
            x = section.run(c, x);
        }
        return x;
    }

    // One sample, redesigning while gliding only at control points of `position`.
    float filter_at(std::uint64_t position, float x) noexcept;
};

// Control points of the ramped filters: a glide is redesigned at most once per 16 samples.
inline constexpr std::uint64_t kControlPeriod = 16;

constexpr bool is_control_point(std::uint64_t position) noexcept {
    return position % kControlPeriod == 0;
}

template <std::size_t Sections>
float RampedBiquadSections<Sections>::filter_at(std::uint64_t position, float x) noexcept {
    step_ramps();
    if (dirty && is_control_point(position)) {
        redesign();
    }
    return static_cast<float>(filter(x));
}

// One section, redesigned while gliding only at control points of the owner's sample counter.
struct RampedBiquad : RampedBiquadSections<1> {
    using RampedBiquadSections::RampedBiquadSections;

    // One sample; `position` is the owner's running sample counter.
    float process(std::uint64_t position, float x) noexcept { return filter_at(position, x); }
};

// Two identical sections in series: a fourth-order filter with doubled slopes.
struct RampedBiquadCascade : RampedBiquadSections<2> {
    using RampedBiquadSections::RampedBiquadSections;

    // Redesigns on every sample in which a parameter moved, without waiting for a control point.
    float process(float x) noexcept {
        if (step_ramps() || dirty) {
            redesign();
        }
        return static_cast<float>(filter(x));
    }

    // Redesigns only at control points (only the low four bits of `position` matter).
    float process(std::uint64_t position, float x) noexcept { return filter_at(position, x); }
};

// Four identical sections in series: an eighth-order filter, processed a block at a time.
struct RampedBiquadQuad : RampedBiquadSections<4> {
    using RampedBiquadSections::RampedBiquadSections;

    // `position` is the running position of the first sample of the block.
    void process(std::uint64_t position, std::span<float> samples) noexcept {
        for (float& sample : samples) {
            sample = filter_at(position++, sample);
        }
    }
};

// The index (among the first n samples) where the impulse response of the cascade, snapped to
// its targets and cleared, has its largest magnitude; the earliest of equal peaks wins. Works on
// a copy. Used to align a dry path with a filter's group delay.
std::uint32_t impulse_response_peak(const RampedBiquadCascade& filter, std::uint64_t n) noexcept;

}  // namespace qm::dsp
