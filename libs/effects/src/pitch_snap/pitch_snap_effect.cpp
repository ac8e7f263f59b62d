// Pitch correction: a YIN-type tracker picks the note, pitch-synchronous overlap-add moves the
// voice onto it 64 ms later, so a note's start is corrected together with the rest of it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <new>
#include <stdexcept>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/numeric.hpp>
#include <quillmarsh/dsp/pitch_tracker.hpp>
#include <quillmarsh/dsp/time_units.hpp>

#include "effect_setup.hpp"
#include "pitch_snap.hpp"
#include "pitch_snap/snap_engine.hpp"

namespace qm::effects {
namespace {

// Both the tracker and the grain sizes rest on this lower limit: 60 Hz fixes the longest period,
// 800 samples at 48 kHz.
constexpr float kLowestHz = 60.0f;
constexpr float kHighestHz = 1000.0f;
constexpr double kTrackerDelayS = 0.020139;  // where the tracker's window centre sits
constexpr double kLookAheadMs = 64.0;
constexpr double kHoldMs = 50.0;
constexpr double kFadeMs = 80.0;
constexpr double kOnsetReachMs = 15.0;      // how far back a note's start is corrected
constexpr float kHarmonyGain = 0.3548134f;  // -9 dB
constexpr float kEnergyFloor = 1e-30f;
constexpr std::uint64_t kEvaluationHop = 128;

float midi_note(float hz) noexcept {
    // Twelve units an octave with 440 Hz at 69, so 220 Hz gives 57. The frequency must be
    // positive; process() checks that before a new estimate gets here.
    return 12.0f * std::log2(hz / 440.0f) + 69.0f;
}

// Positions near the start of the stream are smaller than the delays taken from them; a plain
// unsigned subtraction would wrap to a huge position.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) noexcept {
    return a > b ? a - b : 0;
}

}  // namespace

// Defaulted here rather than in the class, because destroying or replacing the owned Engine needs
// its complete type.
PitchSnapEffect::PitchSnapEffect(PitchSnapEffect&&) noexcept = default;
PitchSnapEffect& PitchSnapEffect::operator=(PitchSnapEffect&&) noexcept = default;
PitchSnapEffect::~PitchSnapEffect() = default;

// Builds everything that depends on the rate in a local engine and touches the members only once
// nothing can fail any more, so an error leaves the effect as it was.
std::expected<void, audio::AudioCoreError> PitchSnapEffect::prepare(
    const audio::ProcessConfig& config) {
    if (auto ok = check_sample_rate(config.sample_rate); !ok) {
        return ok;
    }
    const float rate = config.sample_rate;
    const double r = rate;
    const audio::AudioCoreError latency_error(audio::InvalidConfiguration{"pitch-snap latency"});

    // Checked before the period is turned into an integer and used in the sums below.
    if (std::ceil(r / kLowestHz) >= 0x1p32) {
        return std::unexpected(latency_error);  // no ring could hold a period
    }
    const auto tracker_delay = round_to<std::uint64_t>(r * kTrackerDelayS);
    const auto look_ahead = dsp::ms_to_samples<std::uint64_t>(kLookAheadMs, r);
    const auto longest = saturating_cast<std::uint64_t>(std::ceil(r / kLowestHz));
    // The history a grain of the longest period needs around its mark.
    const std::uint64_t grain_reach = 2 * longest - longest / 2 + 2;
    // The first test keeps the subtraction from wrapping. The second makes sure that a control
    // entry, written tracker_delay after its sample, is there one evaluation hop before an
    // analysis mark reads it. At 48 kHz the longest period is 800, the reach 1202 and the
    // look-ahead 3072, so marks trail by 1870 samples, against 967 + 128.
    if (look_ahead < grain_reach || tracker_delay + kEvaluationHop >= look_ahead - grain_reach) {
        return std::unexpected(latency_error);
    }
    const std::uint64_t analysis_delay = look_ahead - grain_reach;

    std::unique_ptr<Engine> engine;
    try {
        pitch_snap::OverlapAdd overlap_add(rate,
                                           {.analysis_delay = analysis_delay,
                                            .min_latency = look_ahead,
                                            .voices = harmony_ == SnapHarmony::Off ? 1u : 2u});
        // One entry covers 16 samples. At 48 kHz (3200 + 3072) / 16 + 1 = 393 entries are needed;
        // bit_floor gives 256, doubled to 512. The result is a power of two, as the ring's mask
        // requires, and larger than the need.
        const std::uint64_t control_entries = (4 * longest + look_ahead) / 16 + 1;
        engine.reset(new Engine{
            .tracker = dsp::PitchTracker(rate, kLowestHz, kHighestHz),
            .overlap_add = std::move(overlap_add),
            .control = pitch_snap::ControlRing(std::bit_floor(control_entries) * 2),
            .limiter = SoftLimiter(rate),
            .tracker_delay = tracker_delay,
            .analysis_delay = analysis_delay,
            .onset_reach = dsp::ms_to_samples<std::uint64_t>(kOnsetReachMs, r),
            .energy_coeff = static_cast<float>(1.0 - std::exp(-1.0 / (0.05 * r))),
        });
    } catch (const std::length_error&) {
        return std::unexpected(latency_error);  // rings no memory can hold at an absurd rate
    } catch (const std::bad_alloc&) {
        return std::unexpected(latency_error);
    }

    rate_ = rate;
    ramp_samples_ = param_ramp_samples(r);
    hold_samples_ = dsp::ms_to_samples<std::uint32_t>(kHoldMs, r);
    fade_samples_ = std::max<std::uint32_t>(1, dsp::ms_to_samples<std::uint32_t>(kFadeMs, r));
    harmony_ramp_samples_ = std::max<std::uint32_t>(1, ramp_samples_);
    // Applied once per voiced estimate, which gives the histogram a memory of about four seconds
    // of voice. At 48 kHz the factor is about 0.99933, so the total weight levels off near 1500.
    histogram_decay_ =
        static_cast<float>(std::exp(-static_cast<double>(kEvaluationHop) / (4.0 * r)));
    // Read back from the overlap-add, which may need more history than the look-ahead asked for.
    latency_ = saturating_cast<std::uint32_t>(static_cast<double>(engine->overlap_add.latency()));
    tail_ = saturating_add(latency_,
                           saturating_cast<std::uint32_t>(2.0 * static_cast<double>(longest)));
    // From here the order matters: update_glide() needs the new rate_, and reset() clears the
    // engine just installed.
    engine_ = std::move(engine);
    update_glide();
    reset();
    return {};
}

// Clears the running state but keeps the parameters; the amount jumps to its target. It also works
// before prepare(), when there is no engine.
void PitchSnapEffect::reset() noexcept {
    amount_.snap();
    median_note_.reset();
    held_note_.reset();
    one_note_target_.reset();
    target_semitones_ = 0.0f;
    harmony_semitones_ = 0.0f;
    voiced_ = false;
    histogram_.fill(0.0f);
    histogram_total_ = 0.0f;
    smoothed_semitones_ = 0.0f;
    applied_semitones_ = 0.0f;
    note_f0_hz_ = 0.0f;
    harmony_gain_ = dsp::LinearRamp::at_rest(0.0f);
    // The maximum stands for "no note yet": the saturating count stays there, so there is no hold
    // or fade to run, and the first note may reach back the full onset distance.
    since_unvoiced_ = std::numeric_limits<std::uint32_t>::max();
    // Makes the next process() call take its own position as the base of input index 0.
    block_base_set_ = false;
    if (engine_) {
        engine_->reset();
    }
}

// Must run again whenever the speed or the rate changes. A speed of 20 ms at 48 kHz gives 1 -
// exp(-16 / 960), about 0.0165 per step.
void PitchSnapEffect::update_glide() noexcept {
    // A one-pole glide with time constant `speed` evaluated once per control step.
    glide_coeff_ = speed_ms_ > 0.0f
                       ? static_cast<float>(1.0 - std::exp(-16.0 / (static_cast<double>(speed_ms_) *
                                                                    rate_ / 1000.0)))
                       : 1.0f;
}

// Turns the current decision into one entry of the control ring. The entry belongs to the audio
// tracker_delay samples ago, which is what the latest estimate describes. `in_ring` is the index
// the next pushed sample will get, since process() calls this before the push.
void PitchSnapEffect::control_step(std::uint64_t position, std::uint64_t in_ring) noexcept {
    Engine& e = *engine_;
    float working = target_semitones_;
    bool record_voiced = true;
    if (!voiced_) {
        // One control step is 16 samples; saturating keeps a long silence from wrapping back into
        // the hold time.
        since_unvoiced_ = saturating_add<std::uint32_t>(since_unvoiced_, 16);
        if (since_unvoiced_ > hold_samples_) {
            // After the hold, the correction fades out, then the note is forgotten.
            record_voiced = false;
            // At 48 kHz the hold is 2400 samples and the fade 3840. A count of 4320 gives t =
            // 1920, so half of the correction is left.
            const std::uint32_t t = since_unvoiced_ - hold_samples_;
            if (t < fade_samples_) {
                working = (1.0f - static_cast<float>(t) / static_cast<float>(fade_samples_)) *
                          target_semitones_;
            } else {
                // With no held note, the next one is chosen without hysteresis.
                held_note_.reset();
                target_semitones_ = 0.0f;
                working = 0.0f;
            }
        }
    }
    if (speed_ms_ > 0.0f) {
        smoothed_semitones_ += (working - smoothed_semitones_) * glide_coeff_;
    } else {
        smoothed_semitones_ = working;
    }
    // The amount is applied after the glide, so a change of amount follows its own ramp and is not
    // slowed by the speed setting.
    applied_semitones_ = smoothed_semitones_ * amount_.current;
    // During the first tracker_delay samples there is no earlier audio for an entry to describe.
    if (position >= e.tracker_delay) {
        e.control.at(position - e.tracker_delay) = {
            .applied_semitones = applied_semitones_,
            .harmony_semitones = harmony_semitones_,
            .voiced = record_voiced ? 1.0f : 0.0f,
            .f0_hz = record_voiced ? note_f0_hz_ : 0.0f,
        };
    }
    // The harmony must fade with the audio now being heard, not with the newest input, so the
    // voiced flag is read `latency` samples back. Adding block_base_ turns the ring index into the
    // running position that addresses the entries.
    const std::uint64_t latency = e.overlap_add.latency();
    if (in_ring >= latency) {
        const SnapControl& heard = e.control.at(in_ring + block_base_ - latency);
        const float gain = kHarmonyGain * heard.voiced;
        // Starting a glide only when the target changes lets a ramp under way finish.
        if (gain != harmony_gain_.target) {
            harmony_gain_.glide_to(gain, harmony_ramp_samples_);
        }
    }
}

// Picks the interval in semitones above the corrected note that stays in the scale. In C major, E
// (64) with a third tries 68, which is outside, and then 67, so it returns 3.
float PitchSnapEffect::harmony_interval(std::int32_t note) const noexcept {
    const auto in_scale = [&](std::int32_t interval) {
        // The second modulo keeps the index in 0 to 11 for negative notes too.
        return mask_[static_cast<std::size_t>((((note + interval) % 12) + 12) % 12)];
    };
    const auto first_in_scale = [&](std::initializer_list<std::int32_t> choices) {
        for (const std::int32_t interval : choices) {
            if (in_scale(interval)) {
                return static_cast<float>(interval);
            }
        }
        // With no choice in the scale, as for a third in the one-note scale, the first one is used
        // regardless.
        return static_cast<float>(*choices.begin());
    };
    switch (harmony_) {
        case SnapHarmony::Third:
            return first_in_scale({4, 3});
        case SnapHarmony::Fifth:
            return first_in_scale({7, 6, 8});
        case SnapHarmony::Off:
            break;
    }
    return 0.0f;
}

// Runs for each voiced estimate: updates the median, chooses the note, then sets the correction
// that the following control steps write into the ring.
void PitchSnapEffect::decide_note(std::uint64_t position, float f0_hz, float clarity) noexcept {
    // The speaker's median note from a slowly forgetting histogram of quarter semitones.
    const float note = midi_note(f0_hz);
    // The weights and histogram_total_ decay by the same factor and gain the same 1, so the total
    // remains the sum of the bins apart from rounding.
    for (float& weight : histogram_) {
        weight *= histogram_decay_;
    }
    // Bins start at note 24, four per semitone: 60.3 falls into bin 145. Notes below 24 or from 84
    // up count in the end bins.
    const float bin = std::clamp(std::floor((note - 24.0f) * 4.0f), 0.0f, 239.0f);
    histogram_[static_cast<std::size_t>(bin)] += 1.0f;
    histogram_total_ = histogram_total_ * histogram_decay_ + 1.0f;
    // Stands if rounding keeps the running sum just below half of the total.
    float median = note;
    const float half = histogram_total_ / 2.0f;
    float sum = 0.0f;
    for (std::size_t i = 0; i < histogram_.size(); ++i) {
        const float before = sum;
        sum += histogram_[i];
        if (histogram_[i] > 0.0f && sum >= half) {
            // Interpolates within the bin where the sum crosses half. A single entry in bin 145
            // gives (0.5 + 145) * 0.25 + 24 = 60.375, the middle of that bin.
            median = ((half - before) / histogram_[i] + static_cast<float>(i)) * 0.25f + 24.0f;
            break;
        }
    }
    median_note_ = median;

    std::int32_t chosen = 0;
    if (scale_ == SnapScale::OneNote) {
        // The nearest octave of the key is at most 6 semitones from the median, but a chosen
        // target stays until the median is more than 9 away, so it does not flip between octaves.
        if (!one_note_target_ || std::fabs(median - static_cast<float>(*one_note_target_)) > 9.0f) {
            std::int32_t target = snap_to_scale(mask_, median);
            // Low targets move up by whole octaves, 33 to 45 for example, which keeps the pitch
            // class.
            while (target < 40) {
                target += 12;
            }
            one_note_target_ = target;
        }
        chosen = *one_note_target_;
    } else {
        // Melody 1 searches from the sung note, 0 pulls it towards the median by up to 6
        // semitones. With note 64, median 60 and melody 0.5 the search starts from 62.
        const float wanted = note + (melody_ - 1.0f) * std::clamp(note - median, -6.0f, 6.0f);
        chosen = snap_to_scale(mask_, wanted);
        if (held_note_ && chosen != *held_note_) {
            // Hysteresis: leaving the held note takes more than half the way to the new one.
            const auto held = static_cast<float>(*held_note_);
            // With wobble 0.8, held note 60 and candidate 62, the reach is 0.3 + 1.0 = 1.3, so the
            // note changes only once `wanted` passes 61.3.
            const float reach =
                (1.0f - wobble_) * 1.5f + 0.5f * std::fabs(static_cast<float>(chosen) - held);
            if (std::fabs(wanted - held) <= reach) {
                chosen = *held_note_;
            }
        }
    }

    // An unclear estimate within a tenth of a semitone of the one in force only restarts the
    // unvoiced count; the clearer pitch and its correction stay. voiced_ is tested first, so
    // note_f0_hz_ has been set by an earlier estimate when its logarithm is taken.
    if (voiced_ && clarity < 0.8f && held_note_ == chosen &&
        std::fabs(note - midi_note(note_f0_hz_)) <= 0.1f) {
        since_unvoiced_ = 0;
        return;
    }
    held_note_ = chosen;
    note_f0_hz_ = f0_hz;
    // Measured from the sung note, not from `wanted`: 61.7 snapped to 62 needs +0.3. The
    // correction is held to one octave either way.
    target_semitones_ = std::clamp(static_cast<float>(chosen) - note, -12.0f, 12.0f);
    harmony_semitones_ = harmony_interval(chosen);
    if (!voiced_) {
        // Has to come after the target and harmony are set and before since_unvoiced_ is cleared,
        // because it reads all three.
        mark_note_start(position, f0_hz);
        voiced_ = true;
    }
    since_unvoiced_ = 0;
}

void PitchSnapEffect::mark_note_start(std::uint64_t position, float f0_hz) noexcept {
    // The estimate describes audio from before it was made: the entries back to the note's
    // start (at most 15 ms) that no analysis mark has read yet take the new note.
    Engine& e = *engine_;
    // The newest sample the estimate speaks for, and so the last entry to rewrite.
    const std::uint64_t aligned = saturating_sub(position, e.tracker_delay);
    // Marks may already have read the entry that holds position - analysis_delay; adding 17 before
    // the division by 16 starts beyond it.
    const std::uint64_t unread = saturating_sub(position + 17, e.analysis_delay);
    // Reaching back no further than the unvoiced stretch keeps the previous note's entries intact.
    const std::uint64_t onset =
        saturating_sub(aligned, std::min<std::uint64_t>(since_unvoiced_, e.onset_reach));
    const float applied = target_semitones_ * amount_.current;
    // At 48 kHz and position 9600, after a long silence, `unread` is 7747 and `onset` 7913, so
    // entries 494 to 539 are rewritten.
    for (std::uint64_t index = std::max(unread, onset) / 16; index <= aligned / 16; ++index) {
        SnapControl& entry = e.control.entry(index);
        entry.harmony_semitones = harmony_semitones_;
        entry.voiced = 1.0f;
        entry.f0_hz = f0_hz;
        // Only an instant correction is written back; with a glide the entries keep their smoothed
        // values, which would otherwise jump.
        if (speed_ms_ == 0.0f) {
            entry.applied_semitones = applied;
        }
    }
}

// For each sample the control step comes first, then the push, the marks and the voices, and last
// the new estimate, which therefore acts from the next control step on, apart from the entries
// mark_note_start() rewrites. Without an engine the samples are left unchanged.
void PitchSnapEffect::process(const audio::ProcessContext& context,
                              std::span<float> samples) noexcept {
    if (!engine_) {
        return;
    }
    Engine& e = *engine_;
    // Input indices count from the first block after a reset, so base plus index matches the
    // running position only while blocks follow each other without gaps.
    if (!block_base_set_) {
        block_base_ = context.position;
        block_base_set_ = true;
    }
    const bool two_voices = harmony_ != SnapHarmony::Off;
    const std::uint64_t latency = e.overlap_add.latency();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint64_t position = context.position + i;
        const std::uint64_t in_ring = e.overlap_add.written();
        if (is_control_position(position)) {
            control_step(position, in_ring);
        }
        amount_.step();
        const float harmony_gain = harmony_gain_.step();

        // The tracker, the input ring and the energy followers all carry state, so a NaN must not
        // get into them.
        const float x = dsp::finite_or_zero(samples[i]);
        const std::optional<dsp::PitchEstimate> estimate = e.tracker.process(position, x);
        // The marks need the new sample in the ring, and the grains need the marks, so these calls
        // keep this order and share the same `n`.
        const std::uint64_t n = e.overlap_add.push(x);
        e.overlap_add.place_marks(n, e.control, block_base_);

        std::array<float, 2> out{};
        out[0] = e.overlap_add.synthesize(n, 0, e.control, block_base_);
        if (two_voices) {
            out[1] = e.overlap_add.synthesize(n, 1, e.control, block_base_);
        }

        // Each voice is brought to the level of the input it came from.
        const float old = e.overlap_add.input_before(n, latency);
        // A one-pole mean of the squared signal over about 50 ms. Tiny values become zero, so a
        // long silence does not decay into subnormal numbers.
        const auto follow = [&](float energy, float sample) {
            const float next = energy + (sample * sample - energy) * e.energy_coeff;
            return next < kEnergyFloor ? 0.0f : next;
        };
        e.energy_in = follow(e.energy_in, old);
        float y = 0.0f;
        for (std::size_t v = 0; v < (two_voices ? 2u : 1u); ++v) {
            e.energy_voice[v] = follow(e.energy_voice[v], out[v]);
            // The small constant avoids a division by zero and draws the gain to 1 in silence.
            // Energies of 0.04 in and 0.01 out give a gain of 2, the upper limit.
            const float gain = std::clamp(
                std::sqrt((e.energy_in + 1e-8f) / (e.energy_voice[v] + 1e-8f)), 0.5f, 2.0f);
            y += (v == 0 ? 1.0f : harmony_gain) * gain * out[v];
        }
        samples[i] = e.limiter.process(std::isfinite(y) ? y : 0.0f);

        // No estimate means that the tracker has nothing new, so the last decision stands.
        if (estimate) {
            if (estimate->voiced && estimate->f0_hz > 0.0f && std::isfinite(estimate->f0_hz)) {
                decide_note(position, estimate->f0_hz, estimate->clarity);
            } else {
                // Only the flag changes here; the hold, the fade and the forgetting of the note
                // are left to control_step().
                voiced_ = false;
            }
        }
    }
}

// Empty before prepare(). The ring wraps, so a position older than its length yields the entry of
// a later one.
std::optional<SnapControl> PitchSnapEffect::control_at(std::uint64_t position) const noexcept {
    if (!engine_) {
        return std::nullopt;
    }
    return engine_->control.at(position);
}

std::uint64_t PitchSnapEffect::tracker_delay() const noexcept {
    return engine_ ? engine_->tracker_delay : 0;
}

std::uint64_t PitchSnapEffect::analysis_delay() const noexcept {
    return engine_ ? engine_->analysis_delay : 0;
}

}  // namespace qm::effects
