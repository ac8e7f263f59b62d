// The spectral pitch effects. The shifter works on whole blocks of 16 samples: each block's
// output is produced at its end and played during the next one, so the effect adds 16 samples
// to the shifter's own delay and the output never depends on how the host cuts its buffers.
#include "pitch/stretch_pitch_effect.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <quillmarsh/domain/param_tables.hpp>
#include <quillmarsh/dsp/numeric.hpp>

#include "effect_setup.hpp"
#include "loudness.hpp"

namespace qm::effects {
namespace {

constexpr std::uint32_t kGainGlideSamples = 16;
constexpr double kEnergySmoothingMs = 400.0;
// Smoothed energies below this become exactly zero, and it keeps the divisor of the energy ratio
// above zero.
constexpr double kEnergyFloor = 1e-30;
constexpr double kMatchingEnergy = 1e-7;        // below this both paths count as silent
constexpr float kMaxMatchingGain = 1.5848932f;  // +4 dB

}  // namespace

// Upward Natural: a gentle low cut (low shelf -6 dB at 220 Hz, then a fourth-order Butterworth
// high-pass at 100 Hz) against the boom a raised voice gets, with its loudness loss matched back
// by comparing the K-weighted energy before and after it; and the boundary de-click.
struct StretchPitchEffect::ToneStage {
    dsp::RampedBiquad shelf;
    dsp::RampedBiquadCascade high_pass;
    dsp::KWeighting dry_detector;
    dsp::KWeighting toned_detector;
    double dry_energy = 0.0;
    double toned_energy = 0.0;
    double smoothing;
    dsp::LinearRamp matching_gain = dsp::LinearRamp::at_rest(1.0f);
    BoundaryDeclick declick;

    // The smoothing factor gives the energy averages a 400 ms time constant at the actual rate: at
    // 48 kHz it is exp(-1 / 19200), about 0.99995, so each new sample weighs roughly 0.00005.
    ToneStage(float rate, std::uint32_t block_samples)
        : shelf(
              rate,
              {.kind = dsp::BiquadKind::LowShelf, .freq_hz = 220.0f, .q = 1.0f, .gain_db = -6.0f}),
          high_pass(rate, {.kind = dsp::BiquadKind::HighPass,
                           .freq_hz = 100.0f,
                           .resonance_db = dsp::kButterworthResonanceDb}),
          dry_detector(rate),
          toned_detector(rate),
          smoothing(std::exp(-1000.0 / (static_cast<double>(rate) * kEnergySmoothingMs))),
          declick(block_samples) {}

    void reset(ShiftPair current) noexcept {
        shelf.reset();
        high_pass.reset();
        dry_detector.reset();
        toned_detector.reset();
        dry_energy = 0.0;
        toned_energy = 0.0;
        matching_gain = dsp::LinearRamp::at_rest(1.0f);
        declick.reset(current);
    }

    // One step of a one-pole average. Cutting tiny results to zero ends the decay during silence,
    // which would otherwise run on towards denormal numbers.
    double smoothed(double energy, double sample_energy) const noexcept {
        const double e = (1.0 - smoothing) * sample_energy + smoothing * energy;
        return e < kEnergyFloor ? 0.0 : e;
    }

    // The dry detector hears `y` as it came in and the other one hears it after both filters, so
    // the two energies differ by what the filters took away. The matching gain is applied after
    // the detectors and so does not feed back into its own measurement.
    float process(std::uint64_t position, float y) noexcept {
        const float toned = high_pass.process(position, shelf.process(position, y));
        const double dry = dry_detector.process(y);
        const double wet = toned_detector.process(toned);
        dry_energy = smoothed(dry_energy, dry * dry);
        toned_energy = smoothed(toned_energy, wet * wet);
        // While both energies are under the threshold no new glide starts, so the gain keeps its
        // last target through silence instead of chasing the ratio of two tiny numbers.
        if (is_control_position(position) &&
            (dry_energy >= kMatchingEnergy || toned_energy >= kMatchingEnergy)) {
            // Energies are squares, so the root turns their quotient into an amplitude gain. Dry
            // 1.44e-4 against toned 1e-4 gives 1.2; 4e-4 against 1e-4 gives 2, which the clamp
            // holds at about 1.585. The lower bound of 1 means a loss is made up but the voice is
            // not turned down.
            const double ratio = std::sqrt(dry_energy / std::max(toned_energy, kEnergyFloor));
            matching_gain.glide_to(
                static_cast<float>(std::clamp(ratio, 1.0, static_cast<double>(kMaxMatchingGain))),
                kGainGlideSamples);
        }
        matching_gain.step();
        return toned * matching_gain.current;
    }
};

// Without formants `formant_st` is ignored and the formant ramp rests at 0.
StretchPitchEffect::StretchPitchEffect(PitchDirection direction, bool with_formants, float pitch_st,
                                       float formant_st)
    : pitch_(dsp::LinearRamp::at_rest(clamp_pitch(direction, pitch_st))),
      formant_(dsp::LinearRamp::at_rest(with_formants ? clamp_formant(formant_st) : 0.0f)),
      direction_(direction),
      with_formants_(with_formants) {}

// Defined here because ToneStage is incomplete in the header, and destroying the unique_ptr that
// holds it needs the full type.
StretchPitchEffect::~StretchPitchEffect() = default;

std::uint32_t StretchPitchEffect::block_samples() const noexcept {
    return shifter_ ? shifter_->block_samples() : 0;
}

std::uint32_t StretchPitchEffect::interval_samples() const noexcept {
    return shifter_ ? shifter_->interval_samples() : 0;
}

std::expected<void, audio::AudioCoreError> StretchPitchEffect::prepare(
    const audio::ProcessConfig& config) {
    if (auto ok = check_sample_rate(config.sample_rate); !ok) {
        return ok;
    }
    const float rate = config.sample_rate;
    const bool toned = with_formants_ && direction_ == PitchDirection::Up;
    const std::uint32_t block = dsp::StretchPitchShifter::block_samples_for(rate);
    auto shifter = std::make_unique<dsp::StretchPitchShifter>(
        rate, dsp::StretchShape{.block_samples = block,
                                .interval_samples = toned ? block / 2 : block / 4});
    // Summed in 64 bits so that the range check sees the true total rather than a wrapped one. The
    // new shifter is still a local here, so a failure leaves the members of an earlier preparation
    // as they were.
    const std::uint64_t latency =
        std::uint64_t{shifter->input_latency()} + shifter->output_latency() + std::uint64_t{kBlock};
    if (latency > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(
            audio::AudioCoreError(audio::InvalidConfiguration{.message = "latency"}));
    }
    ramp_samples_ = param_ramp_samples(rate);
    shifter_ = std::move(shifter);
    tone_ = toned ? std::make_unique<ToneStage>(rate, block) : nullptr;
    if (with_formants_) {
        limiter_.emplace(rate);
    }
    latency_ = static_cast<std::uint32_t>(latency);
    // An analysis block is added to the latency, and the sum stops at UINT32_MAX instead of
    // wrapping.
    tail_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(latency + block, UINT32_MAX));
    reset();
    return {};
}

// Both ramps jump to their targets first, because the handed values, the loudness gain and the
// setting pairs below are all taken from them. Nothing glides in after a reset.
void StretchPitchEffect::reset() noexcept {
    pitch_.snap();
    formant_.snap();
    handed_pitch_ = pitch_.current;
    handed_formant_ = formant_.current;
    if (shifter_) {
        shifter_->reset();
        shifter_->set_transpose_semitones(handed_pitch_);
        if (with_formants_) {
            shifter_->set_formant_semitones(handed_formant_, true);
        }
    }
    loudness_gain_ = dsp::LinearRamp::at_rest(
        with_formants_ ? shift_compensation_gain(handed_pitch_, handed_formant_) : 1.0f);
    if (tone_) {
        tone_->reset(handed());
    }
    if (limiter_) {
        limiter_->reset();
    }
    // Both pairs start equal, so the first interval does not look like a change of settings. The
    // zeroed output block is what plays while the first 16 input samples are gathered.
    playing_pair_ = handed();
    gathering_pair_ = handed();
    input_block_.fill(0.0f);
    output_block_.fill(0.0f);
    blocks_.restart();
}

void StretchPitchEffect::set_param(std::uint16_t index, float value) noexcept {
    if (!std::isfinite(value)) {
        return;
    }
    switch (static_cast<domain::PitchShiftParam>(index)) {
        case domain::PitchShiftParam::Pitch:
            pitch_.glide_to(clamp_pitch(direction_, value), ramp_samples_);
            break;
        case domain::PitchShiftParam::Formant:
            if (with_formants_) {
                formant_.glide_to(clamp_formant(value), ramp_samples_);
            }
            break;
        case domain::PitchShiftParam::Algorithm:  // structural
            break;
    }
}

// Passes the ramps' present values on to the shifter, each one only when it has moved since the
// last hand-over. Called from process() at the first sample of a block, so the shifter must exist.
void StretchPitchEffect::control_tick() noexcept {
    if (pitch_.current != handed_pitch_) {
        handed_pitch_ = pitch_.current;
        shifter_->set_transpose_semitones(handed_pitch_);
    }
    if (!with_formants_) {
        return;
    }
    if (formant_.current != handed_formant_) {
        handed_formant_ = formant_.current;
        shifter_->set_formant_semitones(handed_formant_, true);
    }
    // Aimed anew on each tick with the values just handed over, so the loudness follows the shift
    // while pitch or formant is still gliding.
    loudness_gain_.glide_to(shift_compensation_gain(pitch_.current, formant_.current),
                            kGainGlideSamples);
}

void StretchPitchEffect::run_block() noexcept {
    // The shifter's intervals are multiples of 16 and it restarts with the effect, so its
    // re-synthesis boundaries fall on block starts: a block either opens a new interval or
    // lies inside one, and the interval that opens was made when the previous one ended.
    const bool starts_interval = shifter_->samples_to_boundary() == shifter_->interval_samples();
    // The pairs move along like a two-stage queue: what was gathered for this interval now becomes
    // what is playing. This must come before the update below, which may overwrite the gathering
    // pair.
    if (starts_interval) {
        playing_pair_ = gathering_pair_;
    }
    // This block is the last before the boundary, so the settings in force now are the ones behind
    // the next interval. With an interval of 64 the distance runs 64, 48, 32, 16: the pair is
    // recorded at 16 and starts playing at the following 64.
    if (shifter_->samples_to_boundary() <= kBlock) {
        gathering_pair_ = handed();
    }
    // The distance to the boundary has to be read before this call, since processing the block
    // moves the shifter on.
    shifter_->process(input_block_, output_block_);
    if (tone_) {
        tone_->declick.process(input_block_, output_block_, starts_interval, playing_pair_);
    }
}

// The last steps of Natural, in an order that matters: the limiter comes after the tone stage and
// the loudness gain because both can raise the level. It is dereferenced unchecked, as prepare()
// creates it whenever formants are enabled.
float StretchPitchEffect::finish_natural(std::uint64_t position, float y) noexcept {
    if (tone_) {
        y = tone_->process(position, y);
    }
    // A non-finite product becomes silence here, before it can reach the limiter and whatever
    // state that carries.
    y = dsp::finite_or_zero(y * loudness_gain_.step());
    return limiter_->process(y);
}

void StretchPitchEffect::process(const audio::ProcessContext& context,
                                 std::span<float> samples) noexcept {
    if (!shifter_) {
        return;
    }
    const auto per_sample = [&](std::uint32_t i, std::uint64_t position, float& sample) {
        // Settings change only at a block's first sample, so run_block() later processes all 16
        // samples under a single pair. The tick precedes the ramp steps and therefore hands over
        // the value the ramps had reached by the end of the previous block.
        if (i == 0 && is_control_position(position)) {
            control_tick();
        }
        pitch_.step();
        float y = output_block_[i];
        if (with_formants_) {
            formant_.step();
            y = finish_natural(position, y);
        }
        // The buffer is processed in place, so the input has to be saved before the output
        // overwrites it. Zeroing non-finite samples keeps them out of the shifter.
        input_block_[i] = dsp::finite_or_zero(sample);
        sample = y;
    };
    blocks_.run(context.position, samples, per_sample, [this] { run_block(); });
}

}  // namespace qm::effects
