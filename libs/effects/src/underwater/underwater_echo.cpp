// Multi-tap feed-forward echo through a cookbook low-pass.
#include "underwater_echo.hpp"

#include <algorithm>

#include <quillmarsh/dsp/time_units.hpp>

namespace qm::effects {
namespace {

constexpr float kTapGain = 0.31622776f;  // -10 dB
constexpr float kLowpassHz = 1500.0f;

std::array<std::uint64_t, 3> taps_for(float rate) noexcept {
    std::array<std::uint64_t, 3> taps{};
    for (std::size_t i = 0; i < taps.size(); ++i) {
        // At 48000 Hz the taps are 336, 624 and 912 samples.
        taps[i] = std::max<std::uint64_t>(
            1, dsp::ms_to_samples<std::uint64_t>(UnderwaterEcho::kTapsMs[i], double{rate}));
    }
    return taps;
}

}  // namespace

// The ring is sized by the last tap, so kTapsMs must stay in ascending order and taps_ must be
// declared before ring_.
UnderwaterEcho::UnderwaterEcho(float sample_rate)
    : taps_(taps_for(sample_rate)),
      ring_(taps_[2]),
      lowpass_(sample_rate, {.kind = dsp::BiquadKind::LowPass, .freq_hz = kLowpassHz}) {}

float UnderwaterEcho::process(std::uint64_t position, float y) noexcept {
    // Only the input enters the ring, not the output, so echoes do not feed back and build up.
    ring_.push(y);
    const float taps = ring_.at(taps_[0]) + ring_.at(taps_[1]) + ring_.at(taps_[2]);
    return y + lowpass_.process(position, kTapGain * taps);
}

void UnderwaterEcho::reset() noexcept {
    ring_.clear();
    lowpass_.reset();
}

}  // namespace qm::effects
