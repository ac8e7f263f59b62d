// The radio effect's frame: mode selection, parameter ramps, one chain per mode and the output
// limiter.
#include "radio/radio_effect.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/domain/param_tables.hpp>
#include <quillmarsh/dsp/numeric.hpp>

#include "effect_setup.hpp"

namespace qm::effects {
namespace {

// Only the constructor builds from this rate. A successful prepare replaces the chain and the
// limiter with ones made for the stream's rate.
constexpr float kDesignRate = 48000.0f;
using Param = domain::RadioParam;
constexpr const auto& kParams = domain::kRadioParams;
constexpr domain::RangeParam kStaticRange = kParams.range(Param::Static);
constexpr domain::RangeParam kSquelchRange = kParams.range(Param::Squelch);
constexpr domain::RangeParam kThresholdRange = kParams.range(Param::Threshold);
constexpr domain::RangeParam kFeedbackRange = kParams.range(Param::Feedback);
constexpr float kDefaultThreshold = kParams.default_value(Param::Threshold);
constexpr std::string_view kModeKey = kParams.spec(Param::Mode).key;

// Converts the feedback level to the dry voice's gain, linear in decibels: 0 gives 0 dB (a factor
// of 1) and 1 gives -0.7 dB (about 0.923).
float feedback_gain_for(float feedback) noexcept {
    return std::pow(10.0f, -0.7f * feedback / 20.0f);
}

float opening_level_db(float threshold) noexcept {
    return std::isfinite(threshold) ? 40.0f * threshold - 60.0f : -44.0f;
}

RadioMode mode_from_number(double value) noexcept {
    const double rounded = std::round(value);
    if (rounded == 1.0) {
        return RadioMode::Broadcast;
    }
    return rounded == 2.0 ? RadioMode::Megaphone : RadioMode::Walkie;
}

// Broadcast's key is "radio", not its enumerator's name. The return after the switch also covers a
// value outside the enumeration.
constexpr const char* mode_key(RadioMode mode) noexcept {
    switch (mode) {
        case RadioMode::Broadcast:
            return "radio";
        case RadioMode::Megaphone:
            return "megaphone";
        case RadioMode::Walkie:
            break;
    }
    return "walkie";
}

// What comes after the latency: the walkie's squelch burst after its gate's hold, the
// megaphone's last howl with its echoes, the broadcast filters' ring.
std::uint32_t tail_after_latency(RadioMode mode, float rate) noexcept {
    // Milliseconds to whole samples: at 48000 Hz the walkie's 636.9412 ms is 30573 samples, and
    // the 128 added below makes 30701. The additions saturate, so a huge rate cannot wrap round to
    // a short tail.
    const auto term = [rate](double ms) {
        return round_to<std::uint32_t>(static_cast<double>(rate) * ms / 1000.0);
    };
    switch (mode) {
        case RadioMode::Walkie:
            return saturating_add<std::uint32_t>(128, term(636.9412));
        case RadioMode::Broadcast:
            return term(50.0);
        case RadioMode::Megaphone:
            return saturating_add<std::uint32_t>(128, term(1036.0775));
    }
    return 0;
}

}  // namespace

RadioMode radio_mode_from_settings(const JsonValue& settings) {
    // A member that yields a number is rounded here and never reaches the catalogue's parser, so
    // 1.6 means Megaphone.
    if (const JsonValue* member = settings.find(kModeKey)) {
        if (const std::optional<double> number = member->number()) {
            return mode_from_number(*number);
        }
    }
    // Choice keys and missing or unusable values are left to the catalogue. If it has no value
    // either, the walkie plays.
    const domain::EffectParams params =
        domain::EffectParams::from_json(domain::EffectId::Radio, settings);
    const std::optional<float> value = params.get(kModeKey);
    return value ? mode_from_number(*value) : RadioMode::Walkie;
}

std::optional<JsonValue> radio_settings_with_mode_key(const JsonValue& settings) {
    const JsonValue* member = settings.find(kModeKey);
    // The null test must come first because the next one dereferences the member. The object test
    // guards the dereference of as_object() below.
    if (member == nullptr || !member->is_number() || !settings.is_object()) {
        return std::nullopt;
    }
    // The caller's settings stay as they are; the key replaces the number in a copy, so a mode of
    // 2.2 becomes "megaphone" there.
    JsonValue keyed = settings;
    (*keyed.as_object())[std::string(kModeKey)] =
        JsonValue(mode_key(radio_mode_from_settings(settings)));
    return keyed;
}

// Keeps the variant's alternative in step with the mode, which set_param and process rely on.
// Building a chain allocates, so this is called from the constructor and prepare, not from the
// audio thread's methods.
RadioEffect::Chain RadioEffect::make_chain_for(RadioMode mode, float rate, float threshold) {
    switch (mode) {
        case RadioMode::Broadcast:
            return Chain(std::in_place_type<BroadcastChain>, rate);
        case RadioMode::Megaphone:
            return Chain(std::in_place_type<MegaphoneChain>, rate);
        case RadioMode::Walkie:
            break;
    }
    return Chain(std::in_place_type<WalkieChain>, rate, opening_level_db(threshold));
}

// Members initialise in the order the class declares them. The threshold is clamped twice because
// threshold_ comes after chain_ and has no value yet when the chain is built. feedback_gain_ reads
// feedback_.target, so feedback_ must stay declared before it.
RadioEffect::RadioEffect(RadioMode mode, const RadioLevels& levels)
    : mode_(mode),
      chain_(make_chain_for(mode, kDesignRate,
                            finite_clamped(levels.threshold, kDefaultThreshold, kThresholdRange))),
      limiter_(kDesignRate),
      static_(dsp::LinearRamp::at_rest(finite_clamped(levels.static_level, 0.0f, kStaticRange))),
      feedback_(dsp::LinearRamp::at_rest(finite_clamped(levels.feedback, 0.0f, kFeedbackRange))),
      feedback_gain_(dsp::LinearRamp::at_rest(feedback_gain_for(feedback_.target))),
      squelch_(finite_clamped(levels.squelch, 0.0f, kSquelchRange)),
      threshold_(finite_clamped(levels.threshold, kDefaultThreshold, kThresholdRange)) {}

// The mode comes from radio_mode_from_settings and not from the parsed parameters, so that a
// numeric mode is rounded the same way here as in the factory.
RadioEffect RadioEffect::from_settings(const JsonValue& settings) {
    const domain::EffectParams params =
        domain::EffectParams::from_json(domain::EffectId::Radio, settings);
    return RadioEffect(radio_mode_from_settings(settings),
                       {.static_level = spec_value(params, kParams, Param::Static),
                        .squelch = spec_value(params, kParams, Param::Squelch),
                        .threshold = spec_value(params, kParams, Param::Threshold),
                        .feedback = spec_value(params, kParams, Param::Feedback)});
}

std::expected<void, audio::AudioCoreError> RadioEffect::prepare(
    const audio::ProcessConfig& config) {
    // Checked before any member changes, so a refused rate leaves the effect as it was.
    if (auto ok = check_sample_rate(config.sample_rate); !ok) {
        return ok;
    }
    const float rate = config.sample_rate;
    ramp_samples_ = param_ramp_samples(rate);
    // Built from the stored threshold_, so a threshold set through set_param since construction
    // survives the rebuild.
    chain_ = make_chain_for(mode_, rate, threshold_);
    limiter_ = SoftLimiter(rate);
    // Must follow the chain's replacement, since the latency belongs to the new chain. The tail
    // counts from the input and so includes that latency.
    latency_ = std::visit([](const auto& chain) { return chain.latency(); }, chain_);
    tail_ = saturating_add(latency_, tail_after_latency(mode_, rate));
    return {};
}

// The ramps snap to their targets instead of returning to the constructor's levels, so values set
// through set_param outlive a reset, as squelch_ and threshold_ do.
void RadioEffect::reset() noexcept {
    static_.snap();
    feedback_.snap();
    feedback_gain_.snap();
    std::visit([](auto& chain) { chain.reset(); }, chain_);
    limiter_.reset();
}

void RadioEffect::set_param(std::uint16_t index, float value) noexcept {
    // A value that is not finite is dropped and the previous setting stays in force.
    if (!std::isfinite(value)) {
        return;
    }
    // There is no default case: an index that matches no parameter changes nothing.
    switch (static_cast<Param>(index)) {
        case Param::Mode:  // structural: a new effect is built instead
            break;
        case Param::Static:
            static_.glide_to(clamp_to(kStaticRange, value), ramp_samples_);
            break;
        case Param::Squelch:
            squelch_ = clamp_to(kSquelchRange, value);
            break;
        case Param::Threshold:
            threshold_ = clamp_to(kThresholdRange, value);
            // In the other modes there is no gate to adjust, so the threshold is only stored.
            if (auto* walkie = std::get_if<WalkieChain>(&chain_)) {
                walkie->set_opening_level_db(opening_level_db(threshold_));
            }
            break;
        case Param::Feedback: {
            // Both ramps start together and take the same number of samples, so level and gain
            // arrive together. In between the gain is a straight line, not the exact curve:
            // halfway from 0 to 1 it is about 0.9613, where feedback_gain_for(0.5) gives 0.9605.
            const float v = clamp_to(kFeedbackRange, value);
            feedback_.glide_to(v, ramp_samples_);
            feedback_gain_.glide_to(feedback_gain_for(v), ramp_samples_);
            break;
        }
    }
}

void RadioEffect::process(const audio::ProcessContext& context, std::span<float> samples) noexcept {
    // The variant is visited once per block, not per sample; each chain type gets its own loop,
    // and `if constexpr` picks the call that fits its signature.
    std::visit(
        [&](auto& chain) {
            using C = std::decay_t<decltype(chain)>;
            std::uint64_t position = context.position;
            for (float& sample : samples) {
                // A NaN or infinity let into the recursive filters would stay in their state and
                // spoil every later sample.
                const float x = dsp::finite_or_zero(sample);
                // All three ramps advance in every mode, whichever of them the chain uses, so a
                // glide takes the same time everywhere.
                const float s = static_.step();
                const float f = feedback_.step();
                const float gf = feedback_gain_.step();
                float y = 0.0f;
                if constexpr (std::is_same_v<C, WalkieChain>) {
                    y = chain.process(position, x, s, squelch_);
                } else if constexpr (std::is_same_v<C, BroadcastChain>) {
                    y = chain.process(position, x, s);
                } else {
                    y = chain.process(position, x, f, gf);
                }
                // Cleaned again so that a bad chain output cannot enter the limiter's state.
                sample = limiter_.process(dsp::finite_or_zero(y));
                ++position;
            }
        },
        chain_);
}

}  // namespace qm::effects
