#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace qm::dsp {

// Block length and interval (hop) of the short-time analysis. The block is kept within
// [64, 65,536] samples and raised to an even multiple of the interval; the interval is kept
// within [1, block / 2].
struct StretchShape {
    std::uint32_t block_samples = 2048;
    std::uint32_t interval_samples = 512;
};

// Streaming pitch shifter for one channel: a short-time Fourier transform whose spectral peaks
// are moved to their transposed frequencies with phases kept coherent across time and frequency,
// and an optional spectral-envelope stage that keeps the formants in place (or moves them by
// their own amount) while the pitch moves. Output lags input by a constant
// input_latency() + output_latency() samples, whatever the partition of the calls.
//
//     StretchPitchShifter shifter(48000.0f, {.block_samples = 2048, .interval_samples = 512});
//     shifter.set_transpose_semitones(7.0f);
//     shifter.set_formant_semitones(0.0f, true);  // keep the formants where they were
//     shifter.process(input_block, output_block);  // equal lengths, e.g. 16 and 16
//
// Construction plans the transforms (under the process-wide FFTW planner lock) and sizes every
// buffer; process, reset and the setters never allocate, lock or wait.
class StretchPitchShifter {
  public:
    // A rate that is not finite and positive is taken as 48,000 Hz.
    StretchPitchShifter(float sample_rate_hz, StretchShape shape);
    ~StretchPitchShifter();
    StretchPitchShifter(const StretchPitchShifter&) = delete;
    StretchPitchShifter& operator=(const StretchPitchShifter&) = delete;

    // 2^round(log2(max(64, rate × 2048 / 48000))): 2,048 at 44.1 and 48 kHz, 4,096 at 96 kHz.
    static std::uint32_t block_samples_for(float sample_rate_hz) noexcept;

    // [audio thread] Output sample n is the transformed input around sample n - latency. The
    // spans should have equal lengths; when they differ only the shorter length is processed
    // and the rest of `output` is cleared.
    void process(std::span<const float> input, std::span<float> output) noexcept;
    // [audio thread] Forgets all signal history; the settings stay.
    void reset() noexcept;

    // [audio thread] Transposition for the coming intervals, clamped to ±48 semitones (not
    // finite: 0). There is no tonality limit: every partial moves by the same ratio.
    void set_transpose_semitones(float semitones) noexcept;
    // [audio thread] With `compensate_pitch` the spectral envelope is held in place while the
    // pitch moves and shifted by `semitones` (clamped to ±24; not finite: 0); without it the
    // envelope moves with the pitch and `semitones` is ignored.
    void set_formant_semitones(float semitones, bool compensate_pitch) noexcept;

    // The analysis half of the delay: half the block.
    std::uint32_t input_latency() const noexcept;
    // The re-synthesis half of the delay: the other half of the block.
    std::uint32_t output_latency() const noexcept;
    std::uint32_t block_samples() const noexcept;
    std::uint32_t interval_samples() const noexcept;
    // Samples until the next re-synthesis boundary (1 … interval): the next analysis frame is
    // taken when that many more samples have been processed.
    std::uint32_t samples_to_boundary() const noexcept;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qm::dsp
