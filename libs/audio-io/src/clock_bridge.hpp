#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <quillmarsh/audio-engine/engine_status.hpp>
#include <quillmarsh/audio-io/audio_io_error.hpp>
#include <quillmarsh/audio-io/device_resolution.hpp>
#include <quillmarsh/concurrency/spsc_ring.hpp>

#include "adaptive_resampler.hpp"

namespace qm::audio {

// Both clocks of a bridge: rates in Hz and expected frames per callback.
struct BridgeEnds {
    std::uint32_t producer_rate = 0;
    std::uint32_t producer_period = 0;
    std::uint32_t consumer_rate = 0;
    std::uint32_t consumer_period = 0;
    bool same_device = false;  // one device, one clock
    bool operator==(const BridgeEnds&) const = default;
};
std::string debug_text(const BridgeEnds& ends);

// The constants of every bridge.
struct BridgeTuning {
    double kp = 0.5;                 // proportional gain of the fill controller
    double ki = 0.0625;              // integral gain, per second
    double max_deviation = 0.003;    // largest relative ratio correction
    double smoothing_seconds = 1.0;  // time constant of the error smoothing
    double margin_ms = 2.0;          // safety margin in the target fill
    double fade_ms = 5.0;            // fade-in after every restart
    double max_fill_factor = 4.0;    // overflow threshold as a multiple of the target
    double ring_seconds = 0.5;       // smallest ring capacity, in seconds of producer samples
    // The resampler: flat to `passband` of the lower Nyquist frequency, `stopband_db` down from
    // there on, its kernel tabulated at `oversampling` phases per input sample.
    double passband = 0.9;
    double stopband_db = 100.0;
    std::uint64_t oversampling = 512;
    // The longest callback pattern a bridge adapts its target to, in seconds: a device that
    // gathers its callbacks into bursts needs that much more buffered. A longer silence of a
    // stream (a stall while it starts, an interruption) is not taken for a pattern.
    double max_burst_seconds = 0.25;
};

// Input: microphone → main output. Preview: main output → preview output.
enum class BridgeKind : std::uint8_t { Input = 0, Preview = 1 };

// The sizes a bridge is built with, all in producer samples unless named otherwise.
struct BridgeLayout {
    std::uint64_t target_fill = 0;  // for callbacks that arrive one period apart
    std::uint64_t max_fill = 0;
    std::uint64_t max_target_fill = 0;  // for the most uneven callbacks the bridge adapts to
    std::uint64_t capacity = 0;
    std::uint64_t chunk = 0;  // consumer frames per resampling step
    double offset = 0.0;
    std::uint64_t max_clock_gap_ns = 0;
    std::uint64_t settle_len = 0;  // consumer frames
    std::uint64_t fade_len = 0;    // consumer frames
    bool resampled = false;
    double nominal_ratio = 1.0;  // consumer rate over producer rate
    double largest_relative_change = 1.0;
    bool operator==(const BridgeLayout&) const = default;
};
BridgeLayout bridge_layout(const BridgeTuning& tuning, const BridgeEnds& ends);

// The resampler of a bridge with this layout.
AdaptiveResamplerSettings resampler_settings(const BridgeTuning& tuning,
                                             const BridgeLayout& layout);

// Glitch counts shared by both ends.
struct BridgeCounters {
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<std::uint64_t> overruns{0};
    std::atomic<std::uint64_t> dropped_samples{0};
};

// How unevenly one end's callbacks move samples: the peak-to-peak swing of the frames moved
// against a steady clock at the nominal rate, over windows of about a second. One block per
// callback one period apart swings by one period; ten blocks in one burst swing by ten periods.
// A wider swing is taken at once, a narrower one slowly (a time constant of 16 windows), so that
// a pattern that recurs keeps its allowance. A gap longer than `stall_ns` is an interruption,
// not a pattern: the window restarts after it.
//
// `recurring_frames()` leaves out late callbacks that do not recur: its low point is the higher
// of the lows of two half windows in a row. A consumer that is late once and then catches up never
// reads ahead of its usual pace, so that delay needs no fill; a consumer's bursts recur in both
// halves and count in full.
//
//     CallbackSpread spread(48000, 480, 250'000'000);
//     spread.add(480, timestamp_ns);  // for every block, on that end's thread
//     std::uint64_t swing = spread.frames();
class CallbackSpread {
  public:
    CallbackSpread(std::uint32_t rate, std::uint32_t period_frames, std::uint64_t stall_ns);
    void add(std::uint64_t frames, std::uint64_t timestamp_ns) noexcept;
    // At least one period, at most the frames of one stall.
    std::uint64_t frames() const noexcept;
    // The same, without the dips of callbacks that came late only once.
    std::uint64_t recurring_frames() const noexcept;
    double period_frames() const noexcept { return period_; }

  private:
    // `carried_low`: the last half window's low on the new window's scale (none after a stall).
    void restart(std::uint64_t timestamp_ns, double carried_low) noexcept;
    // The swing of the window in progress, from the higher of the last two half windows' lows.
    double recurring_swing() const noexcept;
    std::uint64_t bounded(double held, double in_progress) const noexcept;

    double frames_per_ns_;
    double period_;
    double most_;
    std::uint64_t stall_ns_;
    std::uint64_t window_start_ns_ = 0;
    std::uint64_t last_ns_ = 0;
    double moved_ = 0.0;
    double low_ = 0.0;
    double high_ = 0.0;
    std::array<double, 2> half_low_{};
    double carried_low_ = 0.0;
    double held_ = 0.0;
    double held_recurring_ = 0.0;
    bool started_ = false;
};

// Smooths a stream's callback timestamps into a clock: a time and a period per frame, following
// the timestamps with small corrections and relocking when they jump.
class ClockEstimator {
  public:
    ClockEstimator(std::uint32_t rate, std::uint32_t period_frames);
    // A block of `frames` at callback timestamp `timestamp_ns`; further blocks with the same
    // timestamp count as one block of their total length.
    void update(std::uint64_t frames, std::uint64_t timestamp_ns) noexcept;
    // Callbacks that swing by `frames` (a CallbackSpread) stray that far from a steady clock
    // without a jump: the estimator relocks only beyond twice that, or two periods.
    void allow_swing(std::uint64_t frames) noexcept;
    double time_ns() const noexcept { return time_ns_; }
    double period_ns() const noexcept { return period_ns_; }
    bool locked() const noexcept { return locked_; }

  private:
    struct Saved {
        double time_ns;
        double period_ns;
        bool locked;
    };
    void relock(std::uint64_t timestamp_ns) noexcept;

    double nominal_ns_;
    double period_tolerance_ns_;
    double tolerance_ns_;
    double time_ns_ = 0.0;
    double period_ns_;
    std::uint64_t last_timestamp_ = UINT64_MAX;
    std::uint64_t frames_at_timestamp_ = 0;
    Saved saved_{};
    bool locked_ = false;
};

// The producer's smoothed clock under a sequence counter (odd while written); the doubles are
// kept as their bit patterns in atomic 64-bit words.
struct PublishedClock {
    std::atomic<std::uint64_t> sequence{0};
    std::atomic<std::uint64_t> time_ns_bits{0};
    std::atomic<std::uint64_t> period_ns_bits{0};
};

struct BridgeShared {
    explicit BridgeShared(std::size_t capacity) : ring(capacity) {}
    SpscRing<float> ring;
    PublishedClock clock;
    BridgeCounters counters;
    // The producer's callback spread in producer samples, for the consumer's target.
    std::atomic<std::uint64_t> producer_spread{0};
};

// The write end, on the producer's device thread.
class BridgeProducer {
  public:
    // Writes what fits of a mono block; the rest is dropped and counted. [producer audio thread]
    void push(std::span<const float> block, std::uint64_t timestamp_ns) noexcept;
    const BridgeCounters& counters() const noexcept { return shared_->counters; }

  private:
    friend struct ClockBridge;
    BridgeProducer(std::shared_ptr<BridgeShared> shared, ClockEstimator clock,
                   CallbackSpread spread, std::shared_ptr<engine::EngineStatus> status,
                   BridgeKind kind)
        : shared_(std::move(shared)),
          clock_(clock),
          spread_(spread),
          status_(std::move(status)),
          kind_(kind) {}

    std::shared_ptr<BridgeShared> shared_;
    ClockEstimator clock_;
    CallbackSpread spread_;
    std::shared_ptr<engine::EngineStatus> status_;
    BridgeKind kind_;
};

// The read end, on the consumer's device thread: keeps the ring's projected fill at its target
// by steering the resampler's ratio (a PI controller on the smoothed fill error).
class BridgeConsumer {
  public:
    // Fills a mono block completely; silence while starving or on an underrun.
    // [consumer audio thread]
    void pull(std::span<float> out, std::uint64_t timestamp_ns) noexcept;

    const BridgeCounters& counters() const noexcept { return shared_->counters; }
    const BridgeLayout& layout() const noexcept { return layout_; }
    // The fill the bridge holds now: the layout's for evenly spaced callbacks, more for uneven
    // ones (in producer samples).
    std::uint64_t target_fill() const noexcept { return target_fill_; }
    bool starving() const noexcept { return starving_; }
    // Samples in the ring now.
    std::size_t buffered() const noexcept { return shared_->ring.readable(); }
    bool settling() const noexcept { return settle_remaining_ > 0; }
    double integral() const noexcept { return integral_; }
    // The resampler's current ratio (consumer over producer); the nominal one without one.
    double ratio() const noexcept;

    // For a read end moved to a new consumer stream of the same rate and period while the
    // producer runs on: forgets the old consumer's clock and callback pattern and primes again.
    // Only while no stream pulls from it. [audio host thread]
    void rejoin() noexcept;

  private:
    friend struct ClockBridge;
    BridgeConsumer() = default;

    void step(std::span<float> out, std::uint64_t timestamp_ns) noexcept;
    double projected_fill(double consumer_time_ns, std::size_t& fill) const noexcept;
    void discard(std::size_t samples) noexcept;
    void restart_output() noexcept;
    void publish(double t) noexcept;
    void count_glitch() noexcept;
    void update_target() noexcept;

    std::shared_ptr<BridgeShared> shared_;
    std::shared_ptr<engine::EngineStatus> status_;
    std::optional<AdaptiveResampler> resampler_;
    std::optional<ClockEstimator> clock_;
    std::optional<CallbackSpread> spread_;
    std::vector<float> scratch_;
    BridgeLayout layout_;
    BridgeTuning tuning_;
    double producer_rate_ = 0.0;
    double consumer_rate_ = 0.0;
    double s1_ = 0.0;
    double s2_ = 0.0;
    double integral_ = 0.0;
    std::uint64_t target_fill_ = 0;
    std::uint64_t max_fill_ = 0;
    double max_clock_gap_ns_ = 0.0;
    std::uint64_t settle_remaining_ = 0;
    std::uint64_t fade_pos_ = 0;
    BridgeKind kind_ = BridgeKind::Input;
    bool starving_ = true;
};

// Carries a mono stream from one device's callbacks to another's across their clocks.
//
//     auto ends = ClockBridge::create(BridgeTuning{}, BridgeKind::Input,
//                                     {48000, 480, 48000, 480, false}, status);
//     auto [producer, consumer] = std::move(*ends);  // moved into the two callbacks
//     producer.push(mic_block, stream_clock_ns());   // on the microphone thread
//     consumer.pull(engine_input, stream_clock_ns()); // on the main output thread
struct ClockBridge {
    static std::expected<std::pair<BridgeProducer, BridgeConsumer>, BridgeError> create(
        const BridgeTuning& tuning, BridgeKind kind, const BridgeEnds& ends,
        std::shared_ptr<engine::EngineStatus> status);
};

// The microphone's share of the latency, in seconds: half an input period, the input bridge's
// target fill, the resampler's delay, and one main period.
std::array<double, 4> input_latency_parts(const BridgeTuning& tuning,
                                          const ResolvedDevices& devices);

}  // namespace qm::audio
