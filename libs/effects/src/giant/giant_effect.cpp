// Two spectral shifter voices (main and sub, made from one shared analysis) summed, saturated
// through a tanh table, low-passed by a fourth-order Butterworth pair, placed in a
// feedback-delay-network reverb and limited. The shifters run on blocks of 16 samples, produced at
// a block's end and played during the next, so the output never depends on how the host cuts its
// buffers.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/domain/param_tables.hpp>
#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/fdn_reverb.hpp>
#include <quillmarsh/dsp/numeric.hpp>
#include <quillmarsh/dsp/stretch/stretch_pitch_shifter.hpp>
#include <quillmarsh/dsp/stretch/stretch_voices.hpp>
#include <quillmarsh/dsp/waveshaper.hpp>

#include "effect_setup.hpp"
#include "giant.hpp"
#include "loudness.hpp"
#include "soft_limiter.hpp"

namespace qm::effects {
namespace {

using Param = domain::GiantParam;
constexpr const auto& kParams = domain::kGiantParams;
constexpr float kDefaultSizeSt = kParams.default_value(Param::Size);
constexpr float kDefaultGrit = kParams.default_value(Param::Grit);
constexpr domain::RangeParam kGritRange = kParams.range(Param::Grit);
// One shifter block long, so that the compensation gains slide to a new size's value instead of
// stepping when the voices are retuned.
constexpr std::uint32_t kGainGlideSamples = 16;
constexpr double kReverbDecayS = 1.2;
constexpr float kReverbSize = 0.8f;
constexpr float kReverbHighDecayS = 0.35f;
constexpr float kReverbShare = 0.4466836f;  // -7 dB
// The curve multiplies its input by 4 and this quarter undoes that. At drive 1, voices of 0.5 and
// 0.3 enter as 0.2 and the curve gives tanh(0.8), about 0.66, while a quiet sum keeps its level.
constexpr float kSumHeadroom = 0.25f;
constexpr std::uint64_t kShaperTablePoints = 2048;
constexpr std::uint64_t kShaperSlice = 128;
constexpr float kLowPassMaxHz = 7000.0f;
// The fourth-order Butterworth pair, as resonances: Q 0.5412 and 1.3066.
constexpr float kLowPassResonanceDb[2] = {-5.3329f, 2.3229f};
constexpr double kRingHz = 35.0;

// One angle instead of two levels keeps the squares of dry and wet summing to 1, before
// kReverbShare lowers the wet one.
struct CharacterSound {
    float sub_voice_db;
    double reverb_angle;  // radians: dry cos, wet sin
};

// Giant, and any value outside the enum, leaves the switch and takes the last row.
constexpr CharacterSound sound_of(GiantCharacter character) noexcept {
    switch (character) {
        case GiantCharacter::Monster:
            return {-6.0f, 0.3141592741012573};
        case GiantCharacter::Demon:
            return {-3.0f, 0.4712389409542084};
        case GiantCharacter::Giant:
            break;
    }
    return {-12.0f, 0.2356194704771042};
}

// Dividing by the drive holds the slope at zero to 4 whatever the drive, so more drive leaves
// quiet sound alone and pulls the ceiling down to 1 / k. An input of 0.25 gives 0.76 at drive 1
// but 0.25 at drive 4. Drives below 1 count as 1.
double soft_clip_tanh(double x, double drive) {
    const double k = std::max(drive, 1.0);
    return std::tanh(x * 4.0 * k) / k;
}

// The decibels grow with the square of the grit: 0.5 gives 2.4 dB, a factor of 1.31, and 1 gives
// 9.5 dB, a factor of 2.99. Applied after the shaper, it makes up part of the level lost to the
// lower ceiling.
float grit_gain(float grit) noexcept {
    return std::pow(10.0f, 9.5f * grit * grit / 20.0f);
}

// Grit 0 gives drive 1, the lowest the curve uses; grit 1 gives 24 dB, about 15.8.
float shaper_drive(float grit) noexcept {
    return std::pow(10.0f, 24.0f * grit / 20.0f);
}

// Takes its tuning from main_voice, as Engine::tune does, so the gain and the shifter follow one
// rule.
float main_gain(float size_st) noexcept {
    const GiantEffect::VoiceTuning v = GiantEffect::main_voice(size_st);
    return shift_compensation_gain(v.transpose_st, v.formant_st);
}

float sub_voice_gain(float size_st) noexcept {
    const GiantEffect::VoiceTuning v = GiantEffect::sub_voice(size_st);
    return shift_compensation_gain(v.transpose_st, v.formant_st);
}

}  // namespace

// The processors that need the sample rate to be built. There is none until prepare succeeds:
// reset, set_param and process test engine_ first, while retune and run_block rely on the test in
// process.
struct GiantEffect::Engine {
    static constexpr std::size_t kMain = 0;
    static constexpr std::size_t kSub = 1;

    dsp::StretchVoices voices;  // the main voice and the sub voice
    dsp::Waveshaper shaper;
    std::array<dsp::RampedBiquad, 2> low_pass;
    dsp::FdnReverb reverb;
    SoftLimiter limiter;

    Engine(float rate, dsp::StretchShape shape, float drive, std::uint32_t ramp_samples)
        : voices(rate, shape, 2),
          shaper({.curve = soft_clip_tanh,
                  .drive = drive,
                  .table_length = kShaperTablePoints,
                  .slice = kShaperSlice,
                  .xfade_samples = ramp_samples}),
          low_pass{section(rate, kLowPassResonanceDb[0]), section(rate, kLowPassResonanceDb[1])},
          reverb(rate, kReverbSize),
          limiter(rate) {
        reverb.set_decay(kReverbSize, static_cast<float>(kReverbDecayS), kReverbHighDecayS);
    }

    // The cutoff must stay below half the sample rate: 48 kHz gives 7000 Hz, but a rate of 8 kHz
    // would give 3600 Hz.
    static dsp::RampedBiquad section(float rate, float resonance_db) noexcept {
        return dsp::RampedBiquad(rate, {.kind = dsp::BiquadKind::LowPass,
                                        .freq_hz = std::min(0.45f * rate, kLowPassMaxHz),
                                        .resonance_db = resonance_db});
    }

    // Changes the shifter alone. The caller must bring the compensation gains to the same size, as
    // reset does at once and retune by a glide.
    void tune(float size_st) noexcept {
        const VoiceTuning m = main_voice(size_st);
        const VoiceTuning s = sub_voice(size_st);
        voices.set_transpose_semitones(kMain, m.transpose_st);
        voices.set_formant_semitones(kMain, m.formant_st, true);
        voices.set_transpose_semitones(kSub, s.transpose_st);
        voices.set_formant_semitones(kSub, s.formant_st, true);
    }
};

// The formants move 1.3 times as far as the pitch: a size of -5 gives -5 and -6.5 semitones.
GiantEffect::VoiceTuning GiantEffect::main_voice(float size_st) noexcept {
    return {size_st, 1.3f * size_st};
}

// An octave below the main voice, with formants 4 semitones lower: a size of -5 gives -17 and
// -10.5 semitones.
GiantEffect::VoiceTuning GiantEffect::sub_voice(float size_st) noexcept {
    return {size_st - 12.0f, 1.3f * size_st - 4.0f};
}

// A size or grit that is not finite becomes the table default; others are clamped. The ramps start
// at rest, so nothing glides in at the first sound.
GiantEffect::GiantEffect(GiantCharacter character, float size_st, float grit)
    : character_(character) {
    const float size = finite_clamped(size_st, kDefaultSizeSt, kSizeRange);
    grit_ = finite_clamped(grit, kDefaultGrit, kGritRange);
    const CharacterSound sound = sound_of(character);
    sub_voice_level_ = std::pow(10.0f, sound.sub_voice_db / 20.0f);
    dry_level_ = static_cast<float>(std::cos(sound.reverb_angle));
    // For Giant, the angle 0.2356 gives a dry level of 0.972 and a reverb level of 0.233 * 0.447 =
    // 0.104.
    reverb_level_ = static_cast<float>(std::sin(sound.reverb_angle)) * kReverbShare;
    size_ = dsp::LinearRamp::at_rest(size);
    applied_size_ = size;
    main_comp_ = dsp::LinearRamp::at_rest(main_gain(size));
    sub_voice_comp_ = dsp::LinearRamp::at_rest(sub_voice_gain(size));
    drive_ = dsp::LinearRamp::at_rest(grit_gain(grit_));
}

// Defaulted here, where Engine is a complete type, because destroying or moving the owning pointer
// needs its definition.
GiantEffect::~GiantEffect() = default;
GiantEffect::GiantEffect(GiantEffect&&) noexcept = default;

GiantEffect GiantEffect::from_settings(const JsonValue& settings) {
    const domain::EffectParams params =
        domain::EffectParams::from_json(domain::EffectId::Giant, settings);
    const float choice = spec_value(params, kParams, Param::Character);
    // The character arrives as a number: 1.4 rounds to Monster and 1.6 to Demon. A value that is
    // not finite, or rounds to neither 1 nor 2, selects Giant.
    const float rounded = std::isfinite(choice) ? std::round(choice) : 0.0f;
    const GiantCharacter character = rounded == 1.0f   ? GiantCharacter::Monster
                                     : rounded == 2.0f ? GiantCharacter::Demon
                                                       : GiantCharacter::Giant;
    return GiantEffect(character, spec_value(params, kParams, Param::Size),
                       spec_value(params, kParams, Param::Grit));
}

std::uint32_t GiantEffect::block_samples() const noexcept {
    return engine_ ? engine_->voices.block_samples() : 0;
}

std::uint32_t GiantEffect::interval_samples() const noexcept {
    return engine_ ? engine_->voices.interval_samples() : 0;
}

std::expected<void, audio::AudioCoreError> GiantEffect::prepare(
    const audio::ProcessConfig& config) {
    if (auto ok = check_sample_rate(config.sample_rate); !ok) {
        return ok;
    }
    const float rate = config.sample_rate;
    const std::uint32_t ramp_samples = param_ramp_samples(rate);
    const std::uint32_t block = dsp::StretchPitchShifter::block_samples_for(rate);
    // Built in a local and moved into engine_ after the last check, so a failed prepare leaves the
    // earlier engine, latency and tail in place.
    auto engine = std::make_unique<Engine>(
        rate, dsp::StretchShape{.block_samples = block, .interval_samples = block / 4},
        shaper_drive(grit_), ramp_samples);
    // A block is heard one block after its input was collected, hence kBlock on top of the
    // shifter's own delay. The sum is taken in 64 bits so that it cannot wrap before the range
    // test.
    const std::uint64_t latency = std::uint64_t{engine->voices.input_latency()} +
                                  engine->voices.output_latency() + std::uint64_t{kBlock};
    if (latency > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(
            audio::AudioCoreError(audio::InvalidConfiguration{.message = "latency"}));
    }
    ramp_samples_ = ramp_samples;
    latency_ = static_cast<std::uint32_t>(latency);
    // The reverb decay follows the delayed signal: at 48 kHz its 1.2 s add 57600 samples. A sum
    // too large for the field is capped instead of wrapping.
    tail_ = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(latency + round_to<std::uint64_t>(kReverbDecayS * rate),
                                std::numeric_limits<std::uint32_t>::max()));
    engine_ = std::move(engine);
    ring_.set_step(kRingHz / rate);
    // Must come after the move into engine_, because reset tunes the voices of the new engine.
    reset();
    return {};
}

// The size has to snap first, since the gains and the tuning are worked out from the value it
// lands on. Without an engine only the ramps, blocks and ring oscillator are reset.
void GiantEffect::reset() noexcept {
    size_.snap();
    applied_size_ = size_.current;
    main_comp_ = dsp::LinearRamp::at_rest(main_gain(applied_size_));
    sub_voice_comp_ = dsp::LinearRamp::at_rest(sub_voice_gain(applied_size_));
    drive_.snap();
    if (engine_) {
        engine_->voices.reset();
        engine_->tune(applied_size_);
        engine_->shaper.reset();
        for (dsp::RampedBiquad& section : engine_->low_pass) {
            section.reset();
        }
        engine_->reverb.reset();
        engine_->limiter.reset();
    }
    blocks_.restart();
    input_block_.fill(0.0f);
    // These blocks are played before the first run_block has filled them, so the effect starts
    // with a block of silence.
    main_block_.fill(0.0f);
    sub_block_.fill(0.0f);
    ring_.reset();
}

// A value that is not finite is dropped and the last setting stays. Size only starts a glide here;
// process later retunes the voices along it.
void GiantEffect::set_param(std::uint16_t index, float value) noexcept {
    if (!std::isfinite(value)) {
        return;
    }
    switch (static_cast<Param>(index)) {
        case Param::Character:  // structural: a new effect is built instead
            break;
        case Param::Size:
            size_.glide_to(clamp_to(kSizeRange, value), ramp_samples_);
            break;
        case Param::Grit:
            // Stored as well as ramped, because a later prepare derives the shaper's first drive
            // from it.
            grit_ = clamp_to(kGritRange, value);
            drive_.glide_to(grit_gain(grit_), ramp_samples_);
            if (engine_) {
                // A rebuild under way finishes first; the shaper then takes the newest drive.
                engine_->shaper.set_drive(shaper_drive(grit_));
            }
            break;
    }
}

// Needs an engine. The voices take the size the glide has reached so far, so a long glide is
// followed in steps until applied_size_ equals the resting size.
void GiantEffect::retune() noexcept {
    applied_size_ = size_.current;
    engine_->tune(applied_size_);
    main_comp_.glide_to(main_gain(applied_size_), kGainGlideSamples);
    sub_voice_comp_.glide_to(sub_voice_gain(applied_size_), kGainGlideSamples);
}

void GiantEffect::run_block() noexcept {
    // The order must match kMain and kSub, which tune uses to address the same voices.
    const std::span<float> outputs[] = {main_block_, sub_block_};
    engine_->voices.process(input_block_, outputs);
}

void GiantEffect::process(const audio::ProcessContext& context, std::span<float> samples) noexcept {
    if (!engine_) {
        return;
    }
    Engine& e = *engine_;
    const auto per_sample = [&](std::uint32_t i, std::uint64_t position, float& sample) {
        // Asked only on a block's first sample, so a block is not retuned halfway, and skipped
        // while the size rests.
        if (i == 0 && is_control_position(position) && size_.current != applied_size_) {
            retune();
        }
        size_.step();
        // Both voices come from the last run_block, while this pass collects the input for the
        // next one.
        const float a = main_block_[i] * main_comp_.step() * main_level_;
        float b = sub_block_[i] * sub_voice_comp_.step() * sub_voice_level_;
        if (character_ == GiantCharacter::Demon) {
            b *= static_cast<float>(ring_.next());
        }
        const float gain = drive_.step();
        float s = e.shaper.process(position, (a + b) * kSumHeadroom);
        s = e.low_pass[1].process(position, e.low_pass[0].process(position, gain * s));
        // Cleared of NaN and infinity before the limiter, whose state they could otherwise spoil.
        // Dry and reverb both take the filtered signal.
        const float y = dsp::finite_or_zero(dry_level_ * s + reverb_level_ * e.reverb.process(s));
        // The buffer is processed in place, so the input must be stored before the limiter's
        // output overwrites it.
        input_block_[i] = dsp::finite_or_zero(sample);
        sample = e.limiter.process(y);
    };
    blocks_.run(context.position, samples, per_sample, [this] { run_block(); });
}

}  // namespace qm::effects
