#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <quillmarsh/dsp/world/common.hpp>
#include <quillmarsh/dsp/world/fft.hpp>

namespace qm::dsp::world {

// The minimum-phase spectrum whose amplitude is the square root of a given power spectrum, by the
// real cepstrum.
class MinimumPhase {
  public:
    explicit MinimumPhase(std::uint64_t fft_size);

    // Bins 0 … n/2 of the power (squared amplitude, every value positive); callers write them
    // before `compute`.
    std::span<double> power() noexcept { return power_; }
    // Writes bins 0 … n/2 of the minimum-phase spectrum to `out`.
    void compute(std::span<Complex> out) noexcept;
    // As compute(out), of the power in `power` (n/2 + 1 values, every one positive) instead, and
    // with each bin multiplied by factors[k] (the plain complex product) unless `factors` is
    // empty.
    void compute(std::span<const double> power, std::span<const Complex> factors,
                 std::span<Complex> out) noexcept;

  private:
    std::uint64_t size_;
    std::vector<double> power_;
    std::vector<double> log_power_;
    std::vector<double> cepstrum_;  // 2n times the real cepstrum, quefrencies 0 … n/2
    std::vector<double> phase_;
    SymmetricRealFft transform_;
};

// Streaming WORLD synthesis. Frames (f0, power envelope, aperiodicity) arrive one per frame
// period into a fixed ring; the pulses of each new frame interval are placed as it arrives, and
// a block of output is rendered as soon as a pulse beyond its end is known. Everything is
// allocated at construction.
class WorldSynthesizer {
  public:
    WorldSynthesizer(std::uint32_t sample_rate, double frame_period_ms, std::uint64_t fft_size,
                     std::uint64_t block, std::uint64_t queue_frames);

    // Queues one frame and places the pulses of its interval. Returns true when the frame was
    // dropped because the queue is full (nothing changes then), false when it was accepted.
    // A non-finite or non-positive f0 is unvoiced; missing or non-finite spectrum bins count as
    // 0, missing or non-finite aperiodicity values as 1.
    bool push_frame(double f0, std::span<const double> spectrum,
                    std::span<const double> aperiodicity) noexcept;

    // Renders one block and writes its first min(len out, block) samples to `out`; returns false,
    // changing nothing, while the pulses known do not yet reach past the end of the block.
    bool render(std::span<double> out) noexcept;

    // Back to the state after construction (the stored spectra are left; they are overwritten
    // before use).
    void reset() noexcept;

    bool queue_full() const noexcept {
        return pushed_ - oldest_ == static_cast<std::int64_t>(queue_frames_);
    }

    double sample_rate() const noexcept { return sample_rate_; }
    double frame_period() const noexcept { return frame_period_; }
    std::uint64_t block() const noexcept { return block_; }
    std::uint64_t queue_frames() const noexcept { return queue_frames_; }
    std::uint64_t fft_size() const noexcept { return fft_size_; }
    std::uint64_t bins() const noexcept { return bins_; }
    std::uint64_t max_interval() const noexcept { return max_interval_; }
    std::int64_t rendered() const noexcept { return rendered_; }

    // Absolute output sample indices of the pulses placed for the frame of sequence number
    // `frame` while it is held (empty otherwise).
    std::span<const std::int64_t> pulses_of(std::int64_t frame) const noexcept;

  private:
    std::uint64_t slot_of(std::int64_t frame) const noexcept {
        return static_cast<std::uint64_t>(frame) % queue_frames_;
    }
    std::int64_t interval_start(std::int64_t frame) const noexcept;
    std::int64_t next_pulse_frame(std::int64_t frame) const noexcept;
    // The accumulator entry of an output sample (never negative).
    std::uint64_t ring_entry(std::int64_t sample) const noexcept {
        return static_cast<std::uint64_t>(sample) & ring_mask_;
    }
    void release_frames(double time_s) noexcept;
    // The envelope and aperiodicity at time_s, as the powers of the periodic and aperiodic
    // responses of a pulse of this voicing.
    void interpolate_frames(double time_s, double voicing) noexcept;
    void periodic_response(double voicing) noexcept;
    void noise_spectrum(std::uint64_t length) noexcept;
    void aperiodic_response() noexcept;

    // Configuration.
    double sample_rate_;
    double frame_period_;
    std::uint64_t block_;
    std::uint64_t queue_frames_;
    std::uint64_t fft_size_;
    std::uint64_t bins_;
    std::uint64_t max_interval_;

    // Frame queue, one row per slot.
    std::vector<std::int64_t> frame_number_;
    std::vector<double> spectrum_;      // |envelope|, 0 where not finite
    std::vector<double> aperiodicity_;  // clamped to [0.001, 0.999999999999], 1 where not finite
    std::vector<double> voicing_;
    std::vector<std::int64_t> pulse_index_;
    std::vector<std::int64_t> pulse_count_;

    // Running state.
    std::int64_t cursor_frame_ = 0;
    std::int64_t cursor_pulse_ = 0;
    std::int64_t oldest_ = 0;
    std::int64_t pushed_ = 0;
    std::int64_t rendered_ = 0;
    bool has_previous_ = false;
    double phase_ = 0.0;
    double previous_f0_ = 0.0;
    std::int64_t last_pulse_ = 0;
    std::int64_t last_frame_ = -1;
    NormalNoise noise_;

    // Work buffers.
    std::vector<double> interval_f0_;
    std::vector<double> interval_time_;
    std::vector<double> interval_voicing_;
    std::vector<double> total_phase_;
    std::vector<double> wrapped_phase_;
    std::vector<double> periodic_power_;       // envelope × (1 - aperiodicity²), plus a floor
    std::vector<double> aperiodic_power_;      // envelope × aperiodicity², or the bare envelope
    double first_aperiodicity_squared_ = 0.0;  // bin 0's, which decides the periodic response
    // The output of samples rendered_ … rendered_ + window_ - 1 (the next block first), each at
    // index sample & ring_mask_ of a ring of a power-of-two length ≥ window_; every other entry
    // is zero. Moving on by a block clears only the block delivered.
    std::uint64_t window_;
    std::uint64_t ring_mask_;
    std::vector<double> accumulator_;
    std::vector<double> dc_remover_;
    MinimumPhase minimum_phase_;
    InverseRealFft periodic_inverse_;   // output: the periodic response, halves not yet swapped
    InverseRealFft aperiodic_inverse_;  // output: the aperiodic response, likewise
    bool periodic_voiced_ = false;      // the periodic response is zero when false
    double periodic_dc_ = 0.0;          // sum of the periodic response's second half
    ForwardRealFft noise_fft_;
    std::uint64_t noise_length_ = 0;  // the noise input's entries from here on are zero
};

}  // namespace qm::dsp::world
