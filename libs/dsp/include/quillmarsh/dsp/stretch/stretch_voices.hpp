#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace qm::dsp {

namespace detail {
struct StretchEngine;
}

// Block length and interval (hop) of the short-time analysis. The block is kept within
// [64, 65,536] samples and raised to an even multiple of the interval; the interval is kept
// within [1, block / 2].
struct StretchShape {
    std::uint32_t block_samples = 2048;
    std::uint32_t interval_samples = 512;
};

// Several pitch-shifted voices of one channel from a single analysis: each voice sounds exactly
// as a StretchPitchShifter with its settings would, but the transform, the peak search and the
// spectral envelope are computed once per interval for all of them; only the region shift, the
// formant rescaling and the re-synthesis run per voice.
//
//     StretchVoices voices(48000.0f, {.block_samples = 2048, .interval_samples = 512}, 2);
//     voices.set_transpose_semitones(0, -6.0f);
//     voices.set_transpose_semitones(1, -18.0f);
//     const std::span<float> outputs[] = {main_block, sub_block};
//     voices.process(input_block, outputs);  // every span of equal length
//
// Construction plans the transforms (under the process-wide FFTW planner lock) and sizes every
// buffer; process, reset and the setters never allocate, lock or wait.
class StretchVoices {
  public:
    // At least one voice. A rate that is not finite and positive is taken as 48,000 Hz.
    StretchVoices(float sample_rate_hz, StretchShape shape, std::size_t voice_count);
    ~StretchVoices();
    StretchVoices(const StretchVoices&) = delete;
    StretchVoices& operator=(const StretchVoices&) = delete;

    std::size_t voice_count() const noexcept;

    // [audio thread] outputs[v] receives voice v: output sample n is the transformed input
    // around sample n - latency. Only the shortest of the spans' lengths is processed and the
    // rest of every output is cleared; outputs beyond the voices are cleared, voices beyond the
    // outputs run unheard.
    void process(std::span<const float> input, std::span<const std::span<float>> outputs) noexcept;
    // [audio thread] Forgets all signal history; the settings stay.
    void reset() noexcept;

    // [audio thread] Transposition of one voice for the coming intervals, clamped to ±48
    // semitones (not finite: 0). There is no tonality limit: every partial moves by the same
    // ratio. An unknown voice is ignored.
    void set_transpose_semitones(std::size_t voice, float semitones) noexcept;
    // [audio thread] With `compensate_pitch` the voice's spectral envelope is held in place
    // while the pitch moves and shifted by `semitones` (clamped to ±24; not finite: 0); without
    // it the envelope moves with the pitch and `semitones` is ignored.
    void set_formant_semitones(std::size_t voice, float semitones, bool compensate_pitch) noexcept;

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
    std::unique_ptr<detail::StretchEngine> engine_;
};

}  // namespace qm::dsp
