#pragma once

#include <array>
#include <cstdint>

#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/delay_ring.hpp>
#include <quillmarsh/dsp/envelope_follower.hpp>
#include <quillmarsh/dsp/vocoder_band.hpp>
#include <quillmarsh/dsp/xorshift.hpp>

#include "robot/vocoder_band_lanes.hpp"

namespace qm::effects {

// The band centres: 120 × 62.5^(k / 19) Hz, a geometric series from 120 to 7500 Hz (each
// stored a little below the exact value).
inline constexpr std::array<float, kVocoderBands> kVocoderCentresHz = {
    120.0f,     149.17679f, 185.4476f, 230.53731f, 286.59012f, 356.2716f,  442.89542f,
    550.581f,   684.44916f, 850.866f,  1057.7455f, 1314.9255f, 1634.6365f, 2032.0815f,
    2526.1616f, 3140.3723f, 3903.922f, 4853.121f,  6033.1084f, 7499.997f};

// The Q whose bandwidth equals the spacing of the centres: sqrt(r) / (r - 1), r = 1.2431.
inline constexpr float kVocoderBandQ = 4.585681f;

// One vocoder band for `centre_hz` at `sample_rate`: voice, carrier and noise each through two
// band-pass sections at the centre, then a power follower: the voice's with 3 ms attack and
// 20 ms release, the carrier's and the noise's 20 ms both ways.
dsp::VocoderBand make_vocoder_band(float sample_rate, float centre_hz) noexcept;

// The delay of the bands' filters, which the robot's dry and direct paths are aligned to: the
// peak of the impulse response of the middle band's filter (1057.7455 Hz) within the first
// 0.1 s. 68 samples at 48 kHz.
std::uint32_t vocoder_alignment_samples(float sample_rate) noexcept;

// A twenty-band channel vocoder (Homer Dudley's, with sibilance switching): the voice's band
// levels are imposed on a carrier; where the voice hisses (highs above 4 kHz strong against
// lows below 1 kHz) each band's carrier gives way to white noise, and the voice above 6 kHz
// is added back, delayed to line up with the bands.
//
//     VocoderBank bank(48000.0f, vocoder_alignment_samples(48000.0f));
//     const float robot = bank.process(voice, carrier);
class VocoderBank {
  public:
    // Allocates the direct path's ring, which delays the voice by `alignment_samples` + 1.
    VocoderBank(float sample_rate, std::uint32_t alignment_samples);

    // [audio thread] One sample of the vocoder for a finite voice sample and carrier sample.
    float process(float voice, float carrier) noexcept;
    // [audio thread] Back to the state after construction.
    void reset() noexcept;

    // The smoothed sibilance, 0 (voiced) to 1 (hiss).
    float sibilance() const noexcept { return sibilance_; }
    const VocoderBandLanes& lanes() const noexcept { return lanes_; }

  private:
    float next_sibilance(float voice) noexcept;
    float direct_path(float voice) noexcept;

    VocoderBandLanes lanes_;
    dsp::XorShift32 noise_;
    dsp::RampedBiquad hi_detect_;
    dsp::RampedBiquad lo_detect_;
    dsp::EnvelopeFollower hi_env_;
    dsp::EnvelopeFollower lo_env_;
    float sibilance_coef_;
    float sibilance_ = 0.0f;
    std::array<dsp::RampedBiquad, 2> direct_highpass_;
    dsp::DelayRing direct_ring_;
    std::uint32_t direct_delay_;  // the alignment; the ring delays by one more sample
};

}  // namespace qm::effects
