// The underwater voice: high-pass, resonant fourth-order low-pass, a delay swung at 1.5 Hz for
// the pitch wobble, a compressor, voice-triggered bubble voices, a three-tap echo and a limiter.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/domain/param_tables.hpp>
#include <quillmarsh/dsp/numeric.hpp>

#include "effect_setup.hpp"
#include "underwater.hpp"
#include "underwater/sine_of_cycles.hpp"
#include "underwater/uniform_draw.hpp"

namespace qm::effects {
namespace {

constexpr float kDesignRate = 48000.0f;
constexpr double kTailMs = 1638.7273;  // the longest bubble burst after a phrase ends, and more
constexpr double kWobbleHz = 1.5;
constexpr double kWanderPerSecond = 7.0;
constexpr float kCutoffSwing = 0.2f;               // ±20 % at gurgle 1
constexpr std::uint32_t kCutoffGlideSamples = 16;  // one control period
using Param = domain::UnderwaterParam;
constexpr const auto& kParams = domain::kUnderwaterParams;
constexpr domain::RangeParam kDepthRange = kParams.range(Param::Depth);
constexpr domain::RangeParam kBubblesRange = kParams.range(Param::Bubbles);
constexpr domain::RangeParam kGurgleRange = kParams.range(Param::Gurgle);

// The fractional part of `cycles`, so that a sine of a huge running position stays exact.
double wrapped(double cycles) noexcept {
    // floor keeps the result in [0, 1), the range sine_of_cycles needs.
    return cycles - std::floor(cycles);
}

// Where the impulse response of the voice filters (fresh copies) peaks within 50 ms.
std::uint32_t filter_peak_index(const UnderwaterCore& core) noexcept {
    // The probe runs on copies, so the core's own filters keep their resting state.
    dsp::RampedBiquad highpass = core.highpass;
    dsp::RampedBiquadCascade muffle = core.muffle;
    // At 48000 Hz this is 2400 samples.
    const auto n = static_cast<std::uint64_t>(core.sample_rate * 0.05);
    std::uint32_t best_index = 0;
    float best = -1.0f;
    for (std::uint64_t i = 0; i < n; ++i) {
        const float y = std::fabs(muffle.process(i, highpass.process(i, i == 0 ? 1.0f : 0.0f)));
        // The strict comparison keeps the earliest of equal peaks, and starting from -1 lets even
        // a zero first sample count.
        if (y > best) {
            best = y;
            best_index = static_cast<std::uint32_t>(i);
        }
    }
    return best_index;
}

}  // namespace

// The core is built at the design rate so that the effect is complete before prepare replaces it
// for the real rate. Clamping the depth first meets the core's precondition.
UnderwaterEffect::UnderwaterEffect(float depth, float bubbles, float gurgle)
    : depth_(dsp::LinearRamp::at_rest(finite_clamped(depth, kDefaultDepth, kDepthRange))),
      gurgle_(dsp::LinearRamp::at_rest(finite_clamped(gurgle, kDefaultGurgle, kGurgleRange))),
      bubbles_(finite_clamped(bubbles, kDefaultBubbles, kBubblesRange)),
      core_(depth_.target, kDesignRate) {}

UnderwaterEffect UnderwaterEffect::from_settings(const JsonValue& settings) {
    const domain::EffectParams params =
        domain::EffectParams::from_json(domain::EffectId::Underwater, settings);
    return UnderwaterEffect(spec_value(params, kParams, Param::Depth),
                            spec_value(params, kParams, Param::Bubbles),
                            spec_value(params, kParams, Param::Gurgle));
}

std::expected<void, audio::AudioCoreError> UnderwaterEffect::prepare(
    const audio::ProcessConfig& config) {
    // The rate is checked before anything changes, so a refused rate leaves the previous set-up
    // intact.
    if (auto ok = check_sample_rate(config.sample_rate); !ok) {
        return ok;
    }
    const float rate = config.sample_rate;
    ramp_samples_ = param_ramp_samples(rate);
    // Glides end before the core is rebuilt, because its cut-off and make-up gain are designed for
    // the target depth.
    depth_.snap();
    gurgle_.snap();
    core_ = UnderwaterCore(depth_.target, rate);  // the old core's buffers go with it

    // The voice's delay is the sum of the filters' peak, the middle of the wobble and the
    // compressor's look-ahead. The wobble swings evenly around its centre, so the centre stands
    // for its average.
    std::uint64_t latency = filter_peak_index(core_);
    latency = saturating_add(latency, static_cast<std::uint64_t>(core_.wobble_centre_samples));
    latency = saturating_add(latency, core_.compressor.lookahead());
    latency_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(latency, UINT32_MAX));
    // At 48000 Hz this is 78659 samples, added on top of the latency because a phrase's end
    // reaches the output that much later.
    const double tail_samples = std::round(double{rate} * kTailMs / 1000.0);
    tail_ = saturating_add(latency_,
                           tail_samples > 0.0 ? saturating_cast<std::uint32_t>(tail_samples) : 0u);
    return {};
}

void UnderwaterEffect::reset() noexcept {
    depth_.snap();
    gurgle_.snap();
    // The core is cleared in place rather than rebuilt, since building one allocates and this runs
    // on the audio thread.
    UnderwaterCore& core = core_;
    core.highpass.reset();
    // The cut-off returns to its plain value for the depth, without the swing left by the last
    // control step.
    core.muffle.freq_hz = dsp::LinearRamp::at_rest(underwater_cutoff_hz(depth_.target));
    core.muffle.reset();
    core.wobble_delay.reset();
    core.echo.reset();
    core.compressor.reset();
    core.phrase.reset();
    core.rng_wander.reset();
    core.rng_decisions.reset();
    core.bubbles.reset();
    core.wander_from = 0.0f;
    core.wander_to = 0.0f;
    // With no segment stored, the next control step draws a new wander value, even if the position
    // falls in the same segment as before.
    core.wander_segment.reset();
    // Trailing bubbles now wait until another phrase has closed.
    core.last_phrase_end.reset();
    core.limiter.reset();
    core.makeup = underwater_makeup_gain(depth_.target);
}

void UnderwaterEffect::set_param(std::uint16_t index, float value) noexcept {
    // A value that is not finite is ignored and the current setting stays.
    if (!std::isfinite(value)) {
        return;
    }
    switch (static_cast<Param>(index)) {
        case Param::Depth:
            depth_.glide_to(clamp_to(kDepthRange, value), ramp_samples_);
            break;
        case Param::Bubbles:
            // This needs no glide here: it is read at control points, for chances and new bubbles,
            // and does not multiply the running signal.
            bubbles_ = clamp_to(kBubblesRange, value);
            break;
        case Param::Gurgle:
            // Gurgle scales the wobble delay on every sample, so a jump would move the read point
            // abruptly and click.
            gurgle_.glide_to(clamp_to(kGurgleRange, value), ramp_samples_);
            break;
    }
}

void UnderwaterEffect::spawn_bubble(std::uint32_t delay_samples, float level, float lowest_hz,
                                    float highest_hz) noexcept {
    core_.bubbles.spawn({.delay_samples = delay_samples,
                         .level = level,
                         .lowest_hz = lowest_hz,
                         .highest_hz = highest_hz,
                         .bubbles = bubbles_});
}

// All draws come from one generator in a fixed order, so adding, removing or moving one changes
// every later decision.
void UnderwaterEffect::schedule_bubbles(std::uint64_t position,
                                        const dsp::PhraseEvents& events) noexcept {
    UnderwaterCore& core = core_;
    dsp::XorShift32& rng = core.rng_decisions;
    const bool speaking = core.phrase.is_open();
    if (events.onset) {  // 2 to 4 bubbles within 30 ms
        // A draw of 0.7 gives 2.1, cut to 2, plus 2: four bubbles.
        const auto count =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(3.0 * uniform_draw(rng)) + 2, 4);
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto delay =
                static_cast<std::uint32_t>(uniform_draw(rng) * double{core.onset_spread_samples});
            spawn_bubble(delay, 1.0f, 500.0f, 1200.0f);
        }
    }
    // The draw is taken only while a phrase is open. At 48000 Hz, with a control point every 16
    // samples, full bubbles average one every two seconds.
    if (speaking && uniform_draw(rng) < double{core.chatter_chance * bubbles_}) {
        spawn_bubble(0, 1.0f, 150.0f, 900.0f);
    }
    if (events.closed) {  // 6 to 15 bubbles spread over 300 to 700 ms, with jitter
        const auto count =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(10.0 * uniform_draw(rng)) + 6, 15);
        // At 48000 Hz the window runs from 14400 to 33600 samples; a draw of 0.5 gives 24000.
        const double window = core.burst_min_samples +
                              uniform_draw(rng) * (core.burst_max_samples - core.burst_min_samples);
        for (std::uint32_t k = 0; k < count; ++k) {
            const double a = uniform_draw(rng);
            const double b = uniform_draw(rng);
            // The window is cut into count equal slots with one bubble at a random place in each,
            // which avoids clumps and long gaps. With k = 2, a = 0.5, a window of 24000 and 10
            // bubbles, the delay is 6000 samples.
            const auto delay = static_cast<std::uint32_t>((k + a) * window / count);
            spawn_bubble(delay, static_cast<float>(0.6 + 0.4 * b), 150.0f, 900.0f);
        }
    }
    // Now and then a bubble in a silence that began at least a second ago.
    if (!speaking && core.last_phrase_end &&
        position - *core.last_phrase_end >= core.trail_gap_samples && bubbles_ > 0.6f &&
        uniform_draw(rng) < double{(bubbles_ - 0.6f) * core.trail_chance / 0.4f}) {
        // The chance rises from zero at a bubbles setting of 0.6 to the full trail_chance at 1;
        // 0.8 gives half of it.
        spawn_bubble(0, 0.8f, 150.0f, 900.0f);
    }
}

float UnderwaterEffect::wander_at(std::uint64_t position) noexcept {
    UnderwaterCore& core = core_;
    // At 48000 Hz a segment lasts about 6857 samples.
    const double segments = kWanderPerSecond * static_cast<double>(position) / core.sample_rate;
    const auto segment = static_cast<std::uint64_t>(std::floor(segments));
    if (core.wander_segment != segment) {
        // The old target becomes the new start, so the curve has no step between segments. A jump
        // over several segments still draws only one value.
        core.wander_from = core.wander_to;
        core.wander_to = core.rng_wander.next_sample();
        core.wander_segment = segment;
    }
    // The raised cosine goes from 0 to 1 and is flat at both ends, so the slope is continuous
    // across segments too.
    const double smooth = 0.5 - 0.5 * std::cos(std::numbers::pi * wrapped(segments));
    return static_cast<float>(core.wander_from + (core.wander_to - core.wander_from) * smooth);
}

void UnderwaterEffect::control_step(std::uint64_t position, float depth, float gurgle,
                                    const dsp::PhraseEvents& events) noexcept {
    UnderwaterCore& core = core_;
    // At 0 no draws are made and nothing new is spawned, but bubbles already sounding play on in
    // process.
    if (bubbles_ > 0.0f) {
        schedule_bubbles(position, events);
    }
    // The end is noted even with bubbles at 0, so raising the setting during a silence measures
    // the gap from the true end.
    if (events.closed) {
        core.last_phrase_end = position;
    }
    const double t = static_cast<double>(position) / core.sample_rate;
    const float wander = wander_at(position);
    // sin(pi t), a swing with a period of two seconds
    const auto slow = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * wrapped(0.5 * t)));
    // With gurgle 1, slow 0.5 and no wander the factor is 1.1, so 1500 Hz becomes 1650 Hz.
    const float swing = 1.0f + kCutoffSwing * gurgle * (slow + 0.5f * wander);
    // The glide lasts one control period, so it arrives as the next target is set and the cut-off
    // moves without steps.
    core.muffle.freq_hz.glide_to(underwater_cutoff_hz(depth) * swing, kCutoffGlideSamples);
    core.muffle.dirty = true;
    core.makeup = underwater_makeup_gain(depth);
}

void UnderwaterEffect::process(const audio::ProcessContext& context,
                               std::span<float> samples) noexcept {
    UnderwaterCore& core = core_;
    const double wobble_cycles_per_sample = kWobbleHz / core.sample_rate;
    std::uint64_t position = context.position;
    for (float& sample : samples) {
        // A NaN or infinity would otherwise lodge in the filters' feedback state.
        const float x = dsp::finite_or_zero(sample);
        // Both ramps advance on every sample, not just at control points, because their glides are
        // counted in samples.
        const float depth = depth_.step();
        const float gurgle = gurgle_.step();
        // The detector hears the unfiltered voice, so depth does not alter when bubbles are
        // triggered.
        const dsp::PhraseEvents events = core.phrase.process(position, x);
        // The control step comes before the filters so that this sample already uses the new
        // targets.
        if (is_control_position(position)) {
            control_step(position, depth, gurgle, events);
        }

        float v = core.highpass.process(position, x);
        // A sample the filters blew up (from a finite but huge input) never enters a delay line.
        v = dsp::finite_or_zero(core.muffle.process(position, v));
        // The phase comes from the stream position, not a running sum, so it neither drifts nor
        // depends on the block size.
        const double wobble =
            sine_of_cycles(wrapped(wobble_cycles_per_sample * static_cast<double>(position)));
        // At gurgle 0 the delay rests at its centre; at gurgle 1 and 48000 Hz it swings between
        // about 3 and 181 samples.
        v = core.wobble_delay.process(
            v, core.wobble_centre_samples +
                   gurgle * core.wobble_depth_samples * static_cast<float>(wobble));
        v = core.compressor.process(position, v);

        // Bubbles join after the compressor, so they neither trigger it nor get squashed by it,
        // but they share the echo and limiter with the voice.
        const double bubbles = core.bubbles.next_sample();
        float y = dsp::finite_or_zero(static_cast<float>(bubbles + double{v * core.makeup}));
        y = core.echo.process(position, y);
        // Adding the echo can overflow even when its input is finite, so the sum is checked again
        // before the limiter.
        if (!std::isfinite(y)) {
            y = 0.0f;
        }
        sample = core.limiter.process(y);
        ++position;
    }
}

}  // namespace qm::effects
