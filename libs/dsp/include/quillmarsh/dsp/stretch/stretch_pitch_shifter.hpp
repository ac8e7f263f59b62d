#pragma once

#include <cstdint>
#include <span>

#include <quillmarsh/dsp/stretch/stretch_voices.hpp>

namespace qm::dsp {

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
// buffer; process, reset and the setters never allocate, lock or wait. (StretchVoices with one
// voice.)
class StretchPitchShifter : private StretchVoices {
  public:
    // A rate that is not finite and positive is taken as 48,000 Hz.
    StretchPitchShifter(float sample_rate_hz, StretchShape shape);

    // 2^round(log2(max(64, rate × 2048 / 48000))): 2,048 at 44.1 and 48 kHz, 4,096 at 96 kHz.
    static std::uint32_t block_samples_for(float sample_rate_hz) noexcept;

    // [audio thread] Output sample n is the transformed input around sample n - latency. The
    // spans should have equal lengths; when they differ only the shorter length is processed
    // and the rest of `output` is cleared.
    void process(std::span<const float> input, std::span<float> output) noexcept;
    // [audio thread] As StretchVoices' for its one voice.
    void set_transpose_semitones(float semitones) noexcept;
    void set_formant_semitones(float semitones, bool compensate_pitch) noexcept;

    using StretchVoices::block_samples;
    using StretchVoices::input_latency;
    using StretchVoices::interval_samples;
    using StretchVoices::output_latency;
    using StretchVoices::reset;
    using StretchVoices::samples_to_boundary;
};

}  // namespace qm::dsp
