// Single-sideband frequency shifter: Olli Niemitalo's pair of all-pass chains whose outputs
// differ by 90 degrees gives the analytic signal, which a quadrature oscillator turns.
#include "intergalactic.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include <quillmarsh/domain/param_tables.hpp>
#include <quillmarsh/dsp/numeric.hpp>

#include "effect_setup.hpp"

namespace qm::effects {
namespace {

// The squared coefficients of the published 90-degree phase-difference pair.
constexpr std::array<double, 4> kSineCoeffs = {0.47940086558884, 0.8762184935393101,
                                               0.9765975895081993, 0.9974992559355491};
constexpr std::array<double, 4> kCosineCoeffs = {0.16175849836770106, 0.7330289323414905,
                                                 0.9453497003291133, 0.9905991566845292};

// The sections start with zeroed history, so reset also uses this to clear the filters.
template <class Chain>
Chain make_chain(const std::array<double, 4>& coeffs) {
    Chain chain{};
    for (std::size_t i = 0; i < coeffs.size(); ++i) {
        chain[i].c = coeffs[i];
    }
    return chain;
}

}  // namespace

// The shift is not limited here because the sample rate is still unknown; prepare clamps it. A
// value that is not finite means no shift.
IntergalacticEffect::IntergalacticEffect(float shift_hz) noexcept
    : sine_path_(make_chain<Chain>(kSineCoeffs)),
      cosine_path_(make_chain<Chain>(kCosineCoeffs)),
      shift_(dsp::LinearRamp::at_rest(std::isfinite(shift_hz) ? shift_hz : 0.0f)) {}

IntergalacticEffect IntergalacticEffect::from_settings(const JsonValue& settings) {
    const auto params =
        read_typed_params<domain::IntergalacticParams>(domain::EffectId::Intergalactic, settings);
    return IntergalacticEffect(params.frequency);
}

// At 48 kHz the limit is 12000 Hz. Before prepare there is no rate to derive it from, so any
// finite shift is kept until then.
float IntergalacticEffect::max_shift_hz() const noexcept {
    return sample_rate_ > 0.0 ? static_cast<float>(0.25 * sample_rate_) : FLT_MAX;
}

double IntergalacticEffect::run_chain(Chain& chain, double x) noexcept {
    for (AllpassSection& section : chain) {
        x = section.run(x);
    }
    return x;
}

std::expected<void, audio::AudioCoreError> IntergalacticEffect::prepare(
    const audio::ProcessConfig& config) {
    if (auto ok = check_sample_rate(config.sample_rate); !ok) {
        return ok;
    }
    sample_rate_ = config.sample_rate;
    ramp_samples_ = param_ramp_samples(sample_rate_);
    const float limit = max_shift_hz();
    // Clamps the target against the new rate and puts the ramp at rest there, so a glide under way
    // ends. The reset that follows derives the increment from both the rate and this shift.
    shift_ = dsp::LinearRamp::at_rest(finite_clamped(shift_.target, 0.0f, -limit, limit));
    reset();
    return {};
}

void IntergalacticEffect::reset() noexcept {
    shift_.snap();
    phase_ = 0.0;
    increment_ = sample_rate_ > 0.0 ? shift_.current / sample_rate_ : 0.0;
    sine_path_ = make_chain<Chain>(kSineCoeffs);
    cosine_path_ = make_chain<Chain>(kCosineCoeffs);
    sine_delayed_ = 0.0;
}

std::uint32_t IntergalacticEffect::tail() const noexcept {
    // A section in z² with coefficient c has its poles at radius sqrt(c).
    const double slowest = std::sqrt(std::max(kSineCoeffs.back(), kCosineCoeffs.back()));
    // The count is in samples and does not depend on the rate. The largest coefficient, 0.9975,
    // gives a radius of 0.99875, and ln(1e-6) / ln(0.99875) comes to 11036 samples, or 11038 with
    // the latency.
    static const auto ring_down =
        static_cast<std::uint32_t>(std::ceil(std::log(1e-6) / std::log(slowest)));
    return ring_down + latency();
}

void IntergalacticEffect::set_param(std::uint16_t index, float value) noexcept {
    if (!std::isfinite(value)) {
        return;
    }
    switch (static_cast<domain::IntergalacticParam>(index)) {
        case domain::IntergalacticParam::Frequency: {
            const float limit = max_shift_hz();
            shift_.glide_to(std::clamp(value, -limit, limit), ramp_samples_);
            break;
        }
    }
}

// The ramp steps on every sample, but the increment is refreshed only at control positions of the
// stream, so the result does not hang on where buffers begin.
void IntergalacticEffect::process(const audio::ProcessContext& context,
                                  std::span<float> samples) noexcept {
    std::uint64_t position = context.position;
    for (float& sample : samples) {
        const float shift_hz = shift_.step();
        if (is_control_position(position++)) {
            increment_ = sample_rate_ > 0.0 ? shift_hz / sample_rate_ : 0.0;
        }
        const double theta = 2.0 * std::numbers::pi * phase_;
        const double sum = phase_ + increment_;
        // Subtracting the floor also wraps downward shifts: 0.10 - 0.25 = -0.15 becomes 0.85.
        const double next_phase = std::isfinite(sum) ? sum - std::floor(sum) : 0.0;
        // A sample that is not finite would poison the all-pass states for good; it counts as
        // silence instead.
        const double x = dsp::finite_or_zero(sample);
        const float in_phase = static_cast<float>(run_chain(cosine_path_, x));
        // Reads the sine chain's output for the previous sample, so it must come before the chain
        // runs again below. That one-sample delay lines the two branches up for the 90-degree
        // difference.
        const float quadrature = static_cast<float>(sine_delayed_);
        // The real part of the analytic signal turned by theta, which leaves one sideband; a
        // negative shift turns it the other way.
        sample = static_cast<float>(in_phase * std::cos(theta) - quadrature * std::sin(theta));
        sine_delayed_ = run_chain(sine_path_, x);
        // A tiny negative sum can round to exactly 1 after wrapping; it becomes 0 to keep the
        // phase in [0, 1).
        phase_ = next_phase < 1.0 ? next_phase : 0.0;
    }
}

}  // namespace qm::effects
