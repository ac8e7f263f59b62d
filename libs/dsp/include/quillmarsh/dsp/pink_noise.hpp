#pragma once

#include <array>
#include <cstdint>

#include <quillmarsh/dsp/xorshift.hpp>

namespace qm::dsp {

// Pink noise (-3 dB per octave): uniform white noise from XorShift32 through Paul Kellet's
// refined pink filter (seven one-pole states, accurate to about 0.05 dB above 9 Hz at 44.1 kHz).
// The output level is about that of the white noise over the voice band; owners that need an
// exact level measure it once, off the audio thread.
//
//     PinkNoise hiss(0x51a71c01);
//     const float sample = hiss.next_sample();
class PinkNoise {
  public:
    explicit constexpr PinkNoise(std::uint32_t seed) noexcept : white_(seed) {}

    constexpr float next_sample() noexcept {
        const float w = white_.next_sample();
        b_[0] = 0.99886f * b_[0] + 0.0555179f * w;
        b_[1] = 0.99332f * b_[1] + 0.0750759f * w;
        b_[2] = 0.969f * b_[2] + 0.153852f * w;
        b_[3] = 0.8665f * b_[3] + 0.3104856f * w;
        b_[4] = 0.55f * b_[4] + 0.5329522f * w;
        b_[5] = -0.7616f * b_[5] - 0.016898f * w;
        // b_[6] still holds the previous sample's term.
        const float p = b_[0] + b_[1] + b_[2] + b_[3] + b_[4] + b_[5] + b_[6] + 0.5362f * w;
        b_[6] = 0.115926f * w;
        return 0.11f * p;
    }

    // Restarts the same sequence from the seed.
    constexpr void reset() noexcept {
        white_.reset();
        b_ = {};
    }

  private:
    XorShift32 white_;
    std::array<float, 7> b_{};
};

}  // namespace qm::dsp
