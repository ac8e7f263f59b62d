// Clock bridge: a lock-free ring between two device clocks, drained through an adaptive
// resampler whose ratio a PI controller steers so that the projected fill stays at its target.
// The producer's clock reaches the consumer through a sequence lock (seqlock).
#include "clock_bridge.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "debug_text.hpp"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
// Hints to the processor that projected_fill is waiting on a writer. Elsewhere it does nothing,
// which is harmless because that loop ends after four attempts.
#define QM_PAUSE() _mm_pause()
#else
#define QM_PAUSE() ((void)0)
#endif

namespace qm::audio {

std::string debug_text(const BridgeEnds& ends) {
    DebugText d(false);
    d.begin_record("BridgeEnds");
    d.field("producer_rate");
    d.number(ends.producer_rate);
    d.field("producer_period");
    d.number(ends.producer_period);
    d.field("consumer_rate");
    d.number(ends.consumer_rate);
    d.field("consumer_period");
    d.number(ends.consumer_period);
    d.field("same_device");
    d.flag(ends.same_device);
    d.end_record();
    return std::move(d).take();
}

namespace {

// Converting a double outside the integer's range is undefined, so values from 2^64 up become the
// maximum and negative ones become zero.
std::uint64_t saturating_count(double value) {
    return value >= 0x1p64 ? UINT64_MAX : static_cast<std::uint64_t>(std::max(value, 0.0));
}

// The fill that carries a consumer whose callbacks swing by `consumer_spread` frames and a
// producer whose callbacks swing by `producer_spread` samples, with the margin.
double fill_for(const BridgeTuning& tuning, double pr, double cr, double consumer_spread,
                double producer_spread) {
    // All terms are producer samples; the consumer's spread is converted by pr / cr, so 480 frames
    // at 48000 are 441 samples at 44100. With both ends at 48000, a 2 ms margin and spreads of
    // 480, the fill is 96 + 480 + 480 = 1056. Taking off 1e-9 keeps a rounding error from lifting
    // an exact result to the next integer.
    return std::max(1.0, std::ceil(pr * tuning.margin_ms / 1000.0 + pr * consumer_spread / cr +
                                   producer_spread - 1e-9));
}

}  // namespace

// Fills, capacity and offset are in producer samples; chunk, settle_len and fade_len are in
// consumer frames. Both rates must be nonzero because they are divided by; ClockBridge::create
// rejects zeros before it calls this.
BridgeLayout bridge_layout(const BridgeTuning& tuning, const BridgeEnds& ends) {
    const double pr = ends.producer_rate, pp = ends.producer_period;
    const double cr = ends.consumer_rate, cp = ends.consumer_period;
    BridgeLayout l;
    l.target_fill = saturating_count(fill_for(tuning, pr, cr, cp, pp));
    l.max_fill =
        saturating_count(std::ceil(static_cast<double>(l.target_fill) * tuning.max_fill_factor));
    // The largest target that update_target may choose, reached when both ends swing by the
    // longest burst the tuning allows. The ring is sized from it, so a growing target still fits.
    l.max_target_fill =
        saturating_count(fill_for(tuning, pr, cr, std::max(cp, tuning.max_burst_seconds * cr),
                                  std::max(pp, tuning.max_burst_seconds * pr)));
    // Room for the overflow threshold of the largest target, and four producer periods more.
    l.capacity = std::max(static_cast<std::uint64_t>(tuning.ring_seconds * pr),
                          saturating_count(std::ceil(static_cast<double>(l.max_target_fill) *
                                                     tuning.max_fill_factor)) +
                              4 * std::uint64_t{ends.producer_period});
    // Longest block one step produces. It also bounds the resampler's output and, without a
    // resampler, the scratch buffer.
    l.chunk = std::max<std::uint64_t>(ends.consumer_period, 128);
    // The time since the producer's last block runs from zero to one period, half a period on
    // average. Subtracting that half keeps the projected fill centred on the target.
    l.offset = pp / 2.0;
    // Four producer periods in nanoseconds: 480 samples at 48000 give 40 ms. Past this gap the
    // producer's clock is too old to project from.
    l.max_clock_gap_ns = static_cast<std::uint64_t>(1e9 * 4.0 * pp / pr);
    l.settle_len = ends.consumer_rate;
    // At least one frame, because step divides by this length.
    l.fade_len = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::round(tuning.fade_ms * cr / 1000.0)));
    // Equal rates on two devices still drift apart, so only one device at one rate goes without a
    // resampler.
    l.resampled = !(ends.producer_rate == ends.consumer_rate && ends.same_device);
    l.nominal_ratio = cr / pr;
    // Leaves room beyond the controller's own limit: a max_deviation of 0.005 gives 1.02, and very
    // small deviations still get 1.004.
    l.largest_relative_change = 1.0 + 4.0 * std::max(std::abs(tuning.max_deviation), 0.001);
    return l;
}

// ---------------------------------------------------------------------------------------------
// Callback spread

namespace {
constexpr std::uint64_t kSpreadWindowNs = 1'000'000'000;
constexpr double kSpreadDecayWindows = 16.0;
}  // namespace

// `most_` caps a reported swing at the frames of one stall length, but not below one period: 100
// ms at 48000 allows 4800 frames.
CallbackSpread::CallbackSpread(std::uint32_t rate, std::uint32_t period_frames,
                               std::uint64_t stall_ns)
    : frames_per_ns_(static_cast<double>(rate) * 1e-9),
      period_(static_cast<double>(period_frames)),
      most_(std::max(static_cast<double>(period_frames),
                     static_cast<double>(rate) * 1e-9 * static_cast<double>(stall_ns))),
      stall_ns_(stall_ns) {}

// Starts a new window. The infinities let the first block set both extremes. The held swings are
// left alone, so what was learnt outlasts a window or a stall.
void CallbackSpread::restart(std::uint64_t timestamp_ns, double carried_low) noexcept {
    window_start_ns_ = timestamp_ns;
    carried_low_ = carried_low;
    moved_ = 0.0;
    low_ = std::numeric_limits<double>::infinity();
    high_ = -std::numeric_limits<double>::infinity();
    half_low_.fill(std::numeric_limits<double>::infinity());
    started_ = true;
}

void CallbackSpread::add(std::uint64_t frames, std::uint64_t timestamp_ns) noexcept {
    // Callbacks of one burst may carry timestamps a little out of order; they count as one
    // instant.
    timestamp_ns = std::max(timestamp_ns, last_ns_);
    // A silence longer than the stall limit is a stop, not jitter, so measuring starts afresh. The
    // carried low of minus infinity marks that no earlier half exists.
    if (!started_ || timestamp_ns - last_ns_ > stall_ns_) {
        restart(timestamp_ns, -std::numeric_limits<double>::infinity());
    }
    last_ns_ = timestamp_ns;
    // The frames moved before and after this block, less those a steady clock moves meanwhile.
    const double steady = frames_per_ns_ * static_cast<double>(timestamp_ns - window_start_ns_);
    // Evenly spaced 480-frame callbacks at 48000 move between 0 and 480, a swing of one period.
    // Two of them together every 20 ms reach 960 before the clock catches up, a swing of two.
    const double before = moved_ - steady;
    low_ = std::min(low_, before);
    const bool second_half = timestamp_ns - window_start_ns_ >= kSpreadWindowNs / 2;
    half_low_[second_half ? 1 : 0] = std::min(half_low_[second_half ? 1 : 0], before);
    moved_ += static_cast<double>(frames);
    high_ = std::max(high_, moved_ - steady);
    if (timestamp_ns - window_start_ns_ >= kSpreadWindowNs) {
        const auto hold = [](double& held, double swing) {
            // Rises at once and falls by a sixteenth of the difference per window: a held 960
            // followed by a swing of 480 becomes 930. A burst that returns after a few windows
            // thus still finds most of its allowance.
            held = swing >= held ? swing : held + (swing - held) / kSpreadDecayWindows;
        };
        hold(held_, high_ - low_);
        hold(held_recurring_, recurring_swing());
        // The new window starts from this block's end: the second half's low moves with it.
        restart(timestamp_ns, half_low_[1] - (moved_ - steady));
    }
}

// Uses the higher of the two halves' lows, so one late callback, which lowers only one half, drops
// out. With lows of -480 and 0 and a high of 480, the result is 480 where the full swing is 960.
double CallbackSpread::recurring_swing() const noexcept {
    // In the first half, the previous window's second half is the other half of the pair; after
    // a stall there is none, and the first half's low stands alone.
    const double other = std::isinf(half_low_[1]) ? carried_low_ : half_low_[1];
    return high_ - std::max(half_low_[0], other);
}

// The result lies between one period and `most_`, whatever the window holds, including the
// infinities left by a restart.
std::uint64_t CallbackSpread::bounded(double held, double in_progress) const noexcept {
    double swing = std::max(period_, held);
    // The window in progress counts once it spans two periods: before, its timestamps tell
    // nothing of the rate.
    if (started_ &&
        frames_per_ns_ * static_cast<double>(last_ns_ - window_start_ns_) >= 2.0 * period_) {
        swing = std::max(swing, in_progress);
    }
    return static_cast<std::uint64_t>(std::ceil(std::min(swing, most_)));
}

std::uint64_t CallbackSpread::frames() const noexcept {
    return bounded(held_, high_ - low_);
}

// For the fill target, where a single late callback should not add latency; frames() keeps it, as
// the clock's tolerance must cover it.
std::uint64_t CallbackSpread::recurring_frames() const noexcept {
    return bounded(held_recurring_, recurring_swing());
}

// ---------------------------------------------------------------------------------------------
// Clock estimator

ClockEstimator::ClockEstimator(std::uint32_t rate, std::uint32_t period_frames)
    : nominal_ns_(1e9 / static_cast<double>(rate)),
      period_tolerance_ns_(2.0 * static_cast<double>(period_frames) * nominal_ns_),
      tolerance_ns_(period_tolerance_ns_),
      period_ns_(nominal_ns_) {}

// Tracks a device clock with a smoothed time and a smoothed length per frame. Each call predicts
// the time after n frames and corrects both by a part of the error; an error beyond the limit
// restarts from the timestamp.
void ClockEstimator::update(std::uint64_t frames, std::uint64_t timestamp_ns) noexcept {
    std::uint64_t n = frames;
    // Several blocks with one timestamp count as one. The state from before the first is restored
    // and the update is redone with the sum, so two blocks of 480 act like a single 960.
    if (timestamp_ns == last_timestamp_) {
        time_ns_ = saved_.time_ns;
        period_ns_ = saved_.period_ns;
        locked_ = saved_.locked;
        n += frames_at_timestamp_;
    } else {
        saved_ = {time_ns_, period_ns_, locked_};
        last_timestamp_ = timestamp_ns;
    }
    frames_at_timestamp_ = n;
    if (!locked_) {
        relock(timestamp_ns);
        return;
    }
    const double dn = static_cast<double>(n);
    const double predicted = period_ns_ * dn + time_ns_;
    const double error = static_cast<double>(timestamp_ns) - predicted;
    // A block's own length is always tolerated, so large blocks do not force a relock when they
    // exceed the jitter allowance.
    const double span = nominal_ns_ * dn;
    const double limit = std::isnan(span) ? tolerance_ns_ : std::max(tolerance_ns_, span);
    if (std::abs(error) > limit) {
        relock(timestamp_ns);
    } else if (n > 0) {
        // An error of 10000 ns on 480 frames moves the time by 1000 ns but the frame length by
        // only about 0.05 ns, so jitter hardly touches the learnt rate. The test for n above zero
        // protects the division.
        time_ns_ = predicted + 0.1 * error;
        period_ns_ += error * 0.0025 / dn;
    }
}

// Set from the current swing on each call, so the tolerance can shrink again, though not below two
// periods.
void ClockEstimator::allow_swing(std::uint64_t frames) noexcept {
    tolerance_ns_ = std::max(period_tolerance_ns_, 2.0 * static_cast<double>(frames) * nominal_ns_);
}

void ClockEstimator::relock(std::uint64_t timestamp_ns) noexcept {
    locked_ = true;
    time_ns_ = static_cast<double>(timestamp_ns);
    // The learnt frame length survives a relock unless it is more than one percent off nominal; a
    // mere gap in the callbacks does not cost the learnt rate.
    if (period_ns_ <= 0.0 || std::abs(period_ns_ / nominal_ns_ - 1.0) > 0.01) {
        period_ns_ = nominal_ns_;
    }
}

// ---------------------------------------------------------------------------------------------
// Status slots

namespace {

std::atomic<std::uint32_t>& glitch_slot(engine::EngineStatus& s, BridgeKind kind) {
    return kind == BridgeKind::Input ? s.xruns_input : s.xruns_preview;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Producer

void BridgeProducer::push(std::span<const float> block, std::uint64_t timestamp_ns) noexcept {
    PublishedClock& published = shared_->clock;
    // An odd counter marks a write in progress: 4 becomes 5 here and 6 at the end. The ring is
    // written inside that span, so a reader that sees one unchanged even value has a fill and a
    // clock that belong together. A relaxed load is enough because only the producer writes the
    // counter.
    const std::uint64_t sequence = published.sequence.load(std::memory_order_relaxed) | 1;
    published.sequence.store(sequence, std::memory_order_relaxed);

    SpscRing<float>& ring = shared_->ring;
    const std::size_t free = ring.writable();
    const std::size_t written = std::min(block.size(), free);
    ring.write_all(block.first(written));
    // The start of the block is kept and the rest is dropped. Dropped samples are counted one by
    // one, the glitch once per block.
    if (block.size() > free) {
        shared_->counters.dropped_samples.fetch_add(block.size() - free, std::memory_order_relaxed);
        glitch_slot(*status_, kind_).fetch_add(1, std::memory_order_relaxed);
    }

    // The whole block counts even when part of it was dropped, because the device's clock moved on
    // by all of it. The swing comes first so that the clock's tolerance already covers a burst
    // when this block is judged.
    spread_.add(block.size(), timestamp_ns);
    const std::uint64_t swing = spread_.frames();
    shared_->producer_spread.store(swing, std::memory_order_relaxed);
    clock_.allow_swing(swing);
    clock_.update(block.size(), timestamp_ns);
    // Release stores: a reader that sees either value also sees the odd counter stored before.
    published.time_ns_bits.store(std::bit_cast<std::uint64_t>(clock_.time_ns()),
                                 std::memory_order_release);
    published.period_ns_bits.store(std::bit_cast<std::uint64_t>(clock_.period_ns()),
                                   std::memory_order_release);
    published.sequence.store(sequence + 1, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Consumer

double BridgeConsumer::ratio() const noexcept {
    return resampler_ ? resampler_->ratio() : layout_.nominal_ratio;
}

// Splits a callback into steps of at most one chunk: 1024 frames with a chunk of 480 run as 480,
// 480 and 64. All carry the same timestamp, which the spread and the clock treat as one instant.
void BridgeConsumer::pull(std::span<float> out, std::uint64_t timestamp_ns) noexcept {
    for (std::size_t done = 0; done < out.size();) {
        const std::size_t count = std::min<std::size_t>(layout_.chunk, out.size() - done);
        step(out.subspan(done, count), timestamp_ns);
        done += count;
    }
}

// Estimates the fill at the consumer's time by adding what the producer's device has gathered
// since its last block. `fill` receives the real ring content, which is what may actually be read.
double BridgeConsumer::projected_fill(double consumer_time_ns, std::size_t& fill) const noexcept {
    const PublishedClock& published = shared_->clock;
    // Four attempts bound the time spent in an audio callback; after that the plain fill has to
    // do.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::uint64_t before = published.sequence.load(std::memory_order_acquire);
        if (before % 2 != 0) {
            QM_PAUSE();
            continue;
        }
        fill = shared_->ring.readable();
        // Acquire loads, then the counter again: a write that overlapped them shows as a
        // changed counter.
        const double k =
            std::bit_cast<double>(published.time_ns_bits.load(std::memory_order_acquire));
        const double j =
            std::bit_cast<double>(published.period_ns_bits.load(std::memory_order_acquire));
        if (published.sequence.load(std::memory_order_relaxed) != before) {
            continue;
        }
        const double gap = std::abs(consumer_time_ns - k);
        // A zero counter or a stale clock offers nothing to project from, as a stalled producer
        // would be credited with samples that are not coming. Otherwise, 2.5 ms at 48000 add 120
        // samples: a fill of 960 with an offset of 240 projects to 840.
        if (before != 0 && j > 0.0 && gap <= max_clock_gap_ns_) {
            return (consumer_time_ns - k) / j + static_cast<double>(fill) - layout_.offset;
        }
        return static_cast<double>(fill);
    }
    fill = shared_->ring.readable();
    return static_cast<double>(fill);
}

// Reads into the scratch buffer to throw samples away, in pieces when there are more than it
// holds. The caller must not ask for more than the ring contains.
void BridgeConsumer::discard(std::size_t samples) noexcept {
    while (samples > 0) {
        const std::size_t n = std::min(samples, scratch_.size());
        shared_->ring.read_all(std::span(scratch_).first(n));
        samples -= n;
    }
}

// Clears the resampler's history so that audio from before the gap does not blend into what
// follows, and starts the fade-in over.
void BridgeConsumer::restart_output() noexcept {
    if (resampler_) {
        resampler_->reset();
    }
    fade_pos_ = 0;
}

void BridgeConsumer::count_glitch() noexcept {
    glitch_slot(*status_, kind_).fetch_add(1, std::memory_order_relaxed);
}

// A positive integral means the producer runs fast. The preview's value is negated, so an integral
// of 0.00005 reads as 50 ppm for the input and -50 ppm for the preview.
void BridgeConsumer::publish(double t) noexcept {
    const double rounded = std::round(std::max(t, 0.0));
    const auto fill = rounded >= 4294967295.0 ? UINT32_MAX : static_cast<std::uint32_t>(rounded);
    if (kind_ == BridgeKind::Input) {
        status_->input_fill.store(fill, std::memory_order_relaxed);
        status_->drift_input_ppm.store(static_cast<float>(1e6 * integral_),
                                       std::memory_order_relaxed);
    } else {
        status_->preview_fill.store(fill, std::memory_order_relaxed);
        status_->drift_preview_ppm.store(static_cast<float>(-1e6 * integral_),
                                         std::memory_order_relaxed);
    }
}

void BridgeConsumer::update_target() noexcept {
    // Before the producer has run, one producer period (the offset is half of one).
    const double producer_spread =
        std::max(static_cast<double>(shared_->producer_spread.load(std::memory_order_relaxed)),
                 2.0 * layout_.offset);
    // A consumer's late callbacks cost no fill unless they recur (see CallbackSpread).
    const auto consumer_spread = static_cast<double>(spread_->recurring_frames());
    // Jitter and drift widen even an evenly spaced end's swing a little; only an end that
    // clearly gathers its callbacks moves the target, so that steady ends keep a steady one.
    const auto uneven = [](double spread, double period) {
        // With a period of 480 the threshold is 720: a swing of 700 still counts as 480, while 960
        // counts in full.
        return spread > 1.5 * period ? spread : period;
    };
    const std::uint64_t wanted =
        std::clamp(saturating_count(fill_for(tuning_, producer_rate_, consumer_rate_,
                                             uneven(consumer_spread, spread_->period_frames()),
                                             uneven(producer_spread, 2.0 * layout_.offset))),
                   layout_.target_fill, layout_.max_target_fill);
    // Up at once; down only by more than a producer period, so the controller does not chase
    // small steps of a slowly fading allowance.
    if (wanted > target_fill_ ||
        wanted + static_cast<std::uint64_t>(2.0 * layout_.offset) < target_fill_) {
        // With producer periods of 480, a target of 1536 stays until the wanted fill drops below
        // 1056. The target can therefore rest up to one period above the layout's value.
        target_fill_ = wanted;
    }
    // Uneven callbacks put the two smoothed clocks further apart: a producer that delivers in
    // bursts is silent for longer between them, and a consumer's clock runs ahead of its burst.
    max_clock_gap_ns_ = std::max(
        static_cast<double>(layout_.max_clock_gap_ns),
        4e9 * std::max(producer_spread / producer_rate_, consumer_spread / consumer_rate_));
    // Follows the target, so that a fill raised for bursts is not taken for an overrun.
    max_fill_ =
        saturating_count(std::ceil(static_cast<double>(target_fill_) * tuning_.max_fill_factor));
}

void BridgeConsumer::step(std::span<float> out, std::uint64_t timestamp_ns) noexcept {
    const std::size_t count = out.size();
    const auto silence = [&] { std::fill(out.begin(), out.end(), 0.0f); };

    // Order matters: the swing sets the clock's tolerance, the clock gives the time, and the
    // target must be current before the projected fill is compared with it.
    spread_->add(count, timestamp_ns);
    clock_->allow_swing(spread_->frames());
    clock_->update(count, timestamp_ns);
    update_target();
    const double target = static_cast<double>(target_fill_);
    std::size_t fill = 0;
    double t = projected_fill(clock_->time_ns(), fill);

    if (starving_) {
        // Both tests: the projection alone may run ahead of what the ring really holds.
        if (t < target || fill < target_fill_ / 2) {
            silence();
            publish(t);
            return;
        }
        // Prime: read past what exceeds the target, keeping at least half the target.
        const double excess = std::round(t - target);
        // The test above ensures that fill is at least half the target, so the subtraction cannot
        // wrap. With a target of 1056, a projection of 1500 and a fill of 1400, 444 samples are
        // skipped and 956 remain.
        const auto skip = static_cast<std::size_t>(
            std::clamp(excess, 0.0, static_cast<double>(fill - target_fill_ / 2)));
        discard(skip);
        // The integral is kept, since an underrun does not change how far the two clocks differ.
        s1_ = s2_ = 0.0;
        restart_output();
        starving_ = false;
        settle_remaining_ = layout_.settle_len;
        fill -= skip;
        t -= static_cast<double>(skip);
    } else if (fill > max_fill_) {
        // Drops straight back to the target instead of just under the limit, so the next block
        // does not overrun again. The integral is cleared too, unlike after an underrun.
        const std::size_t skip = fill - target_fill_;
        discard(skip);
        shared_->counters.overruns.fetch_add(1, std::memory_order_relaxed);
        count_glitch();
        s1_ = s2_ = integral_ = 0.0;
        t -= static_cast<double>(skip);
        fill = target_fill_;
        restart_output();
    }

    std::size_t need = count;
    if (resampler_) {
        // The error is in seconds, which makes the gains independent of the rate: 48 samples too
        // many at 48000 are 0.001.
        const double e = (t - target) / producer_rate_;
        const double dt = static_cast<double>(count) / consumer_rate_;
        const double h = std::abs(tuning_.max_deviation);
        const auto smoothing = [&](double seconds) {
            // Weight of a one-pole filter for a step of dt, so smoothing takes the same time for
            // any block size. A time of zero or less turns smoothing off.
            return seconds > 0.0 ? 1.0 - std::exp(-dt / seconds) : 1.0;
        };
        double correction = 0.0;
        // For the first second after priming, smoothing is eight times faster and the gain eight
        // times higher, to remove the starting offset quickly. The integral is used but not
        // updated, so that offset is not learnt as drift.
        if (settle_remaining_ > 0) {
            settle_remaining_ -= std::min<std::uint64_t>(settle_remaining_, count);
            const double alpha = smoothing(tuning_.smoothing_seconds / 8.0);
            s1_ += (e - s1_) * alpha;
            s2_ += (s1_ - s2_) * alpha;
            correction = std::clamp(s2_ * tuning_.kp * 8.0 + integral_, -h, h);
        } else {
            const double alpha = smoothing(tuning_.smoothing_seconds);
            s1_ += (e - s1_) * alpha;
            s2_ += (s1_ - s2_) * alpha;
            const double p = tuning_.kp * s2_;
            const double i2 = dt * tuning_.ki * s2_ + integral_;
            // Anti-windup: the integral grows only while the sum stays inside the limit.
            if (std::abs(p + i2) <= h || std::abs(integral_) > std::abs(i2)) {
                // The second test also admits a shrinking integral while the sum is outside the
                // limit, so the controller can come back from saturation.
                integral_ = std::clamp(i2, -h, h);
            }
            correction = std::clamp(p + integral_, -h, h);
        }
        // A fill above target gives a positive correction and a lower ratio, so each output frame
        // uses more input and the ring drains; 0.001 scales the ratio by about 0.999.
        const double relative = 1.0 / (1.0 + correction);
        const double ratio = layout_.nominal_ratio * relative;
        const double largest = layout_.largest_relative_change;
        // A ratio outside the range the resampler was built for is skipped, and the previous one
        // stays in force.
        if (std::isfinite(ratio) && ratio > 0.0 && relative >= 1.0 / largest &&
            relative <= largest) {
            resampler_->set_ratio(ratio);
        }
        if (count >= 1 && count <= layout_.chunk) {
            resampler_->set_output_frames(count);
        }
        // Asked last, once the ratio and the block length for this step are set.
        need = resampler_->input_frames_needed();
    }

    // The ring is left untouched here. From the next step on, output stays silent until the target
    // is reached again, which avoids a run of short dropouts.
    if (fill < need || scratch_.size() < need) {
        silence();
        shared_->counters.underruns.fetch_add(1, std::memory_order_relaxed);
        count_glitch();
        starving_ = true;
        publish(static_cast<double>(fill));
        return;
    }

    const std::span<float> input = std::span(scratch_).first(need);
    shared_->ring.read_all(input);
    if (resampler_) {
        if (!resampler_->process(input, out)) {
            silence();
        }
    } else {
        std::copy(input.begin(), input.end(), out.begin());
    }
    // The fade position outlasts the step, so a fade can span several blocks. Gain follows a half
    // cosine: with a length of 480 it is 0 at position 0 and 0.5 at 240.
    for (std::size_t i = 0; i < count && fade_pos_ < layout_.fade_len; ++i, ++fade_pos_) {
        const double gain = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(fade_pos_) /
                                                 static_cast<double>(layout_.fade_len));
        out[i] *= static_cast<float>(gain);
    }
    if (resampler_) {
        // The smoothed error is published instead of the raw projection, which makes for a
        // steadier reading: 0.0005 s at 48000 is 24 samples above target.
        t = s2_ * producer_rate_ + target;
    }
    publish(t);
}

// Prepares the consumer for another device while the producer and the ring carry on. Layout,
// resampler and rates are kept, so the new device must match the old one's rate and period.
// Starting as starving makes the next step prime again and skip what piled up meanwhile.
void BridgeConsumer::rejoin() noexcept {
    const auto period = static_cast<std::uint32_t>(spread_->period_frames());
    clock_.emplace(static_cast<std::uint32_t>(consumer_rate_), period);
    spread_.emplace(static_cast<std::uint32_t>(consumer_rate_), period,
                    static_cast<std::uint64_t>(tuning_.max_burst_seconds * 1e9));
    target_fill_ = layout_.target_fill;
    max_fill_ = layout_.max_fill;
    max_clock_gap_ns_ = static_cast<double>(layout_.max_clock_gap_ns);
    // Another device runs on another clock: its drift is learnt anew.
    s1_ = s2_ = integral_ = 0.0;
    settle_remaining_ = 0;
    starving_ = true;
}

// ---------------------------------------------------------------------------------------------
// Building

AdaptiveResamplerSettings resampler_settings(const BridgeTuning& tuning,
                                             const BridgeLayout& layout) {
    // Used both to build the resampler and to work out its latency, so the two describe the same
    // filter.
    return {
        .nominal_ratio = layout.nominal_ratio,
        .max_relative_ratio = layout.largest_relative_change,
        .steering = std::abs(tuning.max_deviation),
        .max_output_frames = layout.chunk,
        .passband = tuning.passband,
        .stopband_attenuation_db = tuning.stopband_db,
        .oversampling = tuning.oversampling,
    };
}

std::expected<std::pair<BridgeProducer, BridgeConsumer>, BridgeError> ClockBridge::create(
    const BridgeTuning& tuning, BridgeKind kind, const BridgeEnds& ends,
    std::shared_ptr<engine::EngineStatus> status) {
    // Zero rates or periods would lead to divisions by zero in the layout and the clocks.
    if (ends.producer_rate == 0 || ends.producer_period == 0 || ends.consumer_rate == 0 ||
        ends.consumer_period == 0) {
        return std::unexpected(BridgeError{"invalid bridge ends " + debug_text(ends)});
    }
    const BridgeLayout layout = bridge_layout(tuning, ends);

    BridgeConsumer consumer;
    if (layout.resampled) {
        auto resampler = AdaptiveResampler::create(resampler_settings(tuning, layout));
        if (!resampler) {
            return std::unexpected(BridgeError{"resampler: " + resampler.error()});
        }
        consumer.resampler_.emplace(std::move(*resampler));
    }
    auto shared = std::make_shared<BridgeShared>(layout.capacity);
    consumer.shared_ = shared;
    consumer.status_ = status;
    consumer.clock_.emplace(ends.consumer_rate, ends.consumer_period);
    const auto stall_ns = static_cast<std::uint64_t>(tuning.max_burst_seconds * 1e9);
    consumer.spread_.emplace(ends.consumer_rate, ends.consumer_period, stall_ns);
    consumer.target_fill_ = layout.target_fill;
    consumer.max_fill_ = layout.max_fill;
    consumer.max_clock_gap_ns_ = static_cast<double>(layout.max_clock_gap_ns);
    // Sized here for the largest read, because step does not grow it: a larger need is handled as
    // an underrun.
    consumer.scratch_.assign(
        consumer.resampler_ ? consumer.resampler_->max_input_frames() : layout.chunk, 0.0f);
    consumer.layout_ = layout;
    consumer.tuning_ = tuning;
    consumer.producer_rate_ = ends.producer_rate;
    consumer.consumer_rate_ = ends.consumer_rate;
    consumer.kind_ = kind;

    BridgeProducer producer(std::move(shared),
                            ClockEstimator(ends.producer_rate, ends.producer_period),
                            CallbackSpread(ends.producer_rate, ends.producer_period, stall_ns),
                            std::move(status), kind);
    return std::pair{std::move(producer), std::move(consumer)};
}

// ---------------------------------------------------------------------------------------------
// Latency

std::array<double, 4> input_latency_parts(const BridgeTuning& tuning,
                                          const ResolvedDevices& devices) {
    // In seconds and in signal order: half an input period, the bridge's target fill, the
    // resampler's delay and one main output period. Parts that do not apply stay zero; without an
    // input only the last is set.
    std::array<double, 4> parts{};
    const auto* ready = std::get_if<DevicesReady>(&devices);
    if (ready == nullptr) {
        return parts;
    }
    const DeviceEntry& main = ready->main.entry;
    // A rate of zero becomes 1 to keep the divisions below defined.
    const double main_rate = std::max<std::uint32_t>(main.sample_rate, 1);
    parts[3] = main.period_frames / main_rate;
    if (!ready->input) {
        return parts;
    }
    const DeviceEntry& input = ready->input->entry;
    const double input_rate = std::max<std::uint32_t>(input.sample_rate, 1);
    parts[0] = input.period_frames / 2.0 / input_rate;
    const BridgeLayout layout =
        bridge_layout(tuning, {static_cast<std::uint32_t>(input_rate), input.period_frames,
                               static_cast<std::uint32_t>(main_rate), main.period_frames, false});
    parts[1] = static_cast<double>(layout.target_fill) / input_rate;
    // The same device at the same rate runs without a resampler, so its delay stays zero, in line
    // with bridge_layout.
    if (!(input.key == main.key && input.sample_rate == main.sample_rate)) {
        const auto taps = AdaptiveResampler::kernel_taps(resampler_settings(tuning, layout));
        if (taps) {
            // Half the kernel, converted to main output frames and rounded down: 64 taps at equal
            // rates of 48000 give 32 frames, about 0.67 ms.
            parts[2] =
                std::floor(static_cast<double>(*taps) * main_rate / input_rate * 0.5) / main_rate;
        }
    }
    return parts;
}

}  // namespace qm::audio
