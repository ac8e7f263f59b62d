#pragma once

#include <array>
#include <cstdint>

#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/delay_ring.hpp>

namespace qm::effects {

// A short watery echo: three taps 7, 13 and 19 ms behind the signal, summed at -10 dB and
// darkened by a 1500 Hz Butterworth low-pass, added to the signal itself.
//
//     UnderwaterEcho echo(48000.0f);
//     y = echo.process(position, y);
class UnderwaterEcho {
  public:
    static constexpr std::array<double, 3> kTapsMs = {7.0, 13.0, 19.0};

    explicit UnderwaterEcho(float sample_rate);

    // [audio thread] `position` is the owner's running sample counter.
    float process(std::uint64_t position, float y) noexcept;
    // [audio thread] Empty line, low-pass at rest.
    void reset() noexcept;

    // Each tap is round(ms × rate / 1000) samples, at least 1.
    const std::array<std::uint64_t, 3>& taps() const noexcept { return taps_; }
    const dsp::RampedBiquad& lowpass() const noexcept { return lowpass_; }

  private:
    std::array<std::uint64_t, 3> taps_;
    dsp::DelayRing ring_;
    dsp::RampedBiquad lowpass_;
};

}  // namespace qm::effects
