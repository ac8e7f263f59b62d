/*
 * Re-synthesises a voice at a new pitch by pitch-synchronous overlap-add. Each input sample is
 * pushed into a ring, marks one period apart are then placed on the input once its pitch estimate
 * is due, and synthesize() copies windowed grains from around those marks to positions spaced for
 * the wanted pitch. The caller's order per sample is push(), place_marks(), then synthesize() for
 * each voice, with the index that push() returned. Times in here count from the last reset, and
 * `base` converts them to the running positions by which the control ring is read.
 */
#include "pitch_snap/overlap_add.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <quillmarsh/base/numeric.hpp>

namespace qm::effects::pitch_snap {
namespace {

constexpr float kLowestHz = 60.0f;
constexpr float kHighestHz = 1000.0f;
// The bit just above the 32 that hold the period's float pattern, so period and voiced flag share
// one word of a mark.
constexpr std::uint64_t kVoicedBit = std::uint64_t{1} << 32;

}  // namespace

// The size is rounded up to a power of two so that a mask can replace the modulo: a length of 1000
// gives 1024 records and mask 1023, and a length of 0 still gives one record. The mask is computed
// from records_, which must therefore be declared before it.
ControlRing::ControlRing(std::uint64_t length)
    : records_(std::bit_ceil(std::max<std::uint64_t>(length, 1))), mask_(records_.size() - 1) {}

void ControlRing::clear() noexcept {
    std::fill(records_.begin(), records_.end(), SnapControl{});
}

OverlapAdd::OverlapAdd(float sample_rate, const OverlapAddSettings& settings)
    : psola_(sample_rate,
             {
                 .lowest_hz = kLowestHz,
                 .highest_hz = kHighestHz,
                 .voices = settings.voices,
                 .extra_samples =
                     saturating_cast<std::uint32_t>(static_cast<double>(settings.analysis_delay)),
                 .min_history_samples =
                     saturating_cast<std::uint32_t>(static_cast<double>(settings.min_latency)),
             }),
      analysis_delay_(settings.analysis_delay),
      unvoiced_period_(psola_.five_ms) {}

std::uint64_t OverlapAdd::push(float x) noexcept {
    const std::uint64_t n = psola_.written;
    psola_.input[n & psola_.mask] = x;
    psola_.written = n + 1;
    return n;
}

// Numbers count up since the reset and wrap into the slots, so one older than the last kMarks
// reads a newer mark's data.
OverlapAdd::Mark OverlapAdd::mark(std::uint64_t number) const noexcept {
    const auto& slot = psola_.marks[number % dsp::Psola::kMarks];
    return {static_cast<std::int64_t>(slot[0]),
            std::bit_cast<float>(static_cast<std::uint32_t>(slot[1])), (slot[1] & kVoicedBit) != 0};
}

void OverlapAdd::store_mark(const Mark& m) noexcept {
    auto& slot = psola_.marks[marks_placed_ % dsp::Psola::kMarks];
    slot[0] = static_cast<std::uint64_t>(m.position);
    slot[1] = std::bit_cast<std::uint32_t>(m.period) | (m.voiced ? kVoicedBit : 0);
    ++marks_placed_;
}

// A mark waits until `n` is analysis_delay_ samples past it, because the pitch estimate for its
// time is not available sooner. At 48 kHz a 200 Hz voice has a period of 240 samples, so a mark at
// 1000 puts the next near 1240.
void OverlapAdd::place_marks(std::uint64_t n, const ControlRing& control,
                             std::uint64_t base) noexcept {
    while (next_mark_time_ + static_cast<double>(analysis_delay_) <= static_cast<double>(n)) {
        std::int64_t at = round_to<std::int64_t>(next_mark_time_);
        const float f0 = control.at(base + static_cast<std::uint64_t>(at)).f0_hz;
        const bool voiced = std::isfinite(f0) && f0 > 0.0f;
        const float period =
            voiced ? std::clamp(psola_.sample_rate / f0, psola_.min_period, psola_.max_period)
                   : unvoiced_period_;
        // The search for the epoch needs a voiced predecessor to start from; the first mark of a
        // voiced stretch stays at its planned time.
        if (voiced && marks_placed_ > 0) {
            const Mark previous = mark(marks_placed_ - 1);
            if (previous.voiced) {
                at = psola_.find_epoch(previous.position, at, period);
            }
        }
        store_mark({at, period, voiced});
        // Counting on from the refined position keeps the corrections from being lost at the next
        // mark.
        next_mark_time_ = static_cast<double>(at) + period;
    }
}

// Needs at least one mark, or the result would wrap below zero; synthesize() checks this first.
// Times outside the stored range give the oldest or newest mark, and a tie goes to the later one:
// with marks at 1000 and 1240, time 1120 selects 1240.
std::uint64_t OverlapAdd::nearest_mark(double time) const noexcept {
    const std::uint64_t first = marks_placed_ - std::min<std::uint64_t>(marks_placed_, 512);
    // Marks are stored in increasing position: the first at or after `time`.
    std::uint64_t lo = first;
    std::uint64_t hi = marks_placed_;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (static_cast<double>(mark(mid).position) < time) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo == marks_placed_) {
        return marks_placed_ - 1;
    }
    if (lo == first) {
        return lo;
    }
    const double after = static_cast<double>(mark(lo).position) - time;
    const double before = time - static_cast<double>(mark(lo - 1).position);
    return after <= before ? lo : lo - 1;
}

void OverlapAdd::add_grain(dsp::Psola::Voice& voice, std::int64_t source, std::int64_t destination,
                           std::int64_t half_width, std::uint64_t n) noexcept {
    // Only input that is written and still held in the ring takes part.
    const auto newest = static_cast<std::int64_t>(n);
    const std::int64_t oldest =
        std::max<std::int64_t>(0, newest - static_cast<std::int64_t>(psola_.mask));
    // The three bounds keep the grain inside its window, inside the held input and at or after
    // time zero. If they leave no overlap, the loop does not run.
    const std::int64_t from = std::max({-half_width, oldest - source, -destination});
    const std::int64_t to = std::min(half_width, newest - source);
    const auto h = static_cast<std::uint64_t>(half_width);
    for (std::int64_t k = from; k <= to; ++k) {
        const auto distance = static_cast<std::uint64_t>(k < 0 ? -k : k);
        // The distance from the centre is scaled to the fade table: 120 of a half width of 240
        // reads the middle entry. The half width must be at least 1, as it is the divisor.
        const float w = psola_.fade[std::min<std::uint64_t>(distance * dsp::Psola::kFadeSteps / h,
                                                            dsp::Psola::kFadeSteps)];
        const std::uint64_t at = static_cast<std::uint64_t>(destination + k) & psola_.mask;
        voice.ring_a[at] += psola_.input[static_cast<std::uint64_t>(source + k) & psola_.mask] * w;
        // The summed weights are kept beside the signal so that synthesize() can divide out uneven
        // overlap.
        voice.ring_b[at] += w;
    }
}

// Must run for each `n` in turn, since it also clears the slot it reads; a skipped slot would leak
// into the output one ring length later.
float OverlapAdd::synthesize(std::uint64_t n, std::size_t voice_index, const ControlRing& control,
                             std::uint64_t base) noexcept {
    const std::uint64_t latency = psola_.history;
    if (n < latency) {
        return 0.0f;
    }
    dsp::Psola::Voice& voice = psola_.voices[voice_index];
    double& next = next_synthesis_[voice_index];
    // A grain reaches up to one period back from its centre, so centres up to max_period beyond
    // the output sample must be added now. With n = 5000, a latency of 3000 and a max_period of
    // 800, that is up to 2801.
    const double due =
        static_cast<double>(n - latency + 1) + static_cast<double>(psola_.max_period);
    while (next <= due) {
        if (marks_placed_ == 0) {
            next += unvoiced_period_;
            continue;
        }
        const std::uint64_t number = nearest_mark(next);
        const Mark m = mark(number);
        const std::int64_t half_width = std::max<std::int64_t>(1, round_to<std::int64_t>(m.period));
        if (!m.voiced) {
            // Unvoiced sound is copied to where it came from, without a shift. The step then goes
            // to the next mark, or by one period if that mark is not ahead, so the loop always
            // advances.
            add_grain(voice, m.position, m.position, half_width, n);
            const bool later = number + 1 < marks_placed_;
            const double following = later ? static_cast<double>(mark(number + 1).position) : 0.0;
            next = later && following > next ? following : next + m.period;
            continue;
        }
        const SnapControl& c =
            control.at(base + static_cast<std::uint64_t>(std::floor(std::max(next, 0.0))));
        const float shift = c.applied_semitones + (voice_index == 1 ? c.harmony_semitones : 0.0f);
        float ratio = std::exp2(shift / 12.0f);
        // Limits the shift to two octaves either way and replaces a non-finite ratio by no shift,
        // which keeps the step below positive and finite.
        ratio = std::isfinite(ratio) ? std::clamp(ratio, 0.25f, 4.0f) : 1.0f;
        add_grain(voice, m.position, round_to<std::int64_t>(next), half_width, n);
        // Pitch changes through the spacing alone: at +12 semitones the ratio is 2, and grains of
        // period 240 land 120 samples apart, some marks being used twice.
        next += static_cast<double>(m.period / ratio);
    }
    const std::uint64_t at = (n - latency) & psola_.mask;
    // The floor of 0.25 lets sparsely covered samples fade rather than be blown up: 0.05 with
    // weight 0.1 gives 0.2, not 0.5.
    const float out = voice.ring_a[at] / std::max(voice.ring_b[at], 0.25f);
    voice.ring_a[at] = 0.0f;
    voice.ring_b[at] = 0.0f;
    return out;
}

float OverlapAdd::input_before(std::uint64_t n, std::uint64_t age) const noexcept {
    return n >= age ? psola_.input[(n - age) & psola_.mask] : 0.0f;
}

// Time restarts at zero here, so the caller's `base` must then be the running position of the next
// sample pushed.
void OverlapAdd::reset() noexcept {
    std::fill(psola_.input.begin(), psola_.input.end(), 0.0f);
    for (auto& slot : psola_.marks) {
        slot = {0, 0};
    }
    for (dsp::Psola::Voice& voice : psola_.voices) {
        std::fill(voice.ring_a.begin(), voice.ring_a.end(), 0.0f);
        std::fill(voice.ring_b.begin(), voice.ring_b.end(), 0.0f);
        voice.position = 0;
    }
    psola_.cursors = {};
    psola_.written = 0;
    marks_placed_ = 0;
    next_mark_time_ = 0.0;
    next_synthesis_ = {};
}

}  // namespace qm::effects::pitch_snap
