// Band-limited static from Paul Kellet's refined pink-noise filter, normalised by a one-second
// RMS measurement.
#include "radio/radio_static.hpp"

#include <cmath>
#include <numbers>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/numeric.hpp>

namespace qm::effects {
namespace {

// A fixed seed gives each instance the same noise, so renders repeat.
constexpr std::uint32_t kSeed = 0x51a71c01;
constexpr double kSmoothingHz = 400.0;

}  // namespace

RadioStatic::RadioStatic(BiquadChain chain, float smooth_coef) noexcept
    : chain_(chain), smooth_coef_(smooth_coef), pink_(kSeed) {}

float RadioStatic::next_sample() noexcept {
    const float h = chain_.process(0, pink_.next_sample());
    // The two weights add up to 1, so the smoother passes a constant unchanged; at 48000 Hz the
    // coefficient is about 0.949. Flushing tiny values keeps the decaying state out of slow
    // denormal arithmetic.
    smooth_state_ = dsp::flush_tiny(smooth_coef_ * smooth_state_ + (1.0f - smooth_coef_) * h);
    return smooth_state_ * gain_;
}

void RadioStatic::restart() noexcept {
    pink_.reset();
    smooth_state_ = 0.0f;
    chain_.reset();
}

RadioStatic build_radio_chain(float sample_rate) {
    const float rate = dsp::rate_or_default(sample_rate);
    using dsp::BiquadKind;
    RadioStatic noise(make_chain(rate, {butterworth(BiquadKind::HighPass, 300.0f, 4),
                                        butterworth(BiquadKind::LowPass, 3100.0f, 8)}),
                      static_cast<float>(std::exp(-2.0 * std::numbers::pi * kSmoothingHz / rate)));
    noise.gain_ = 1.0f;
    // The gain must be 1 while this runs, because next_sample multiplies by it. fmax ensures that
    // at least one sample is measured.
    noise.gain_ = measure_normalising_gain([&] { return noise.next_sample(); },
                                           saturating_cast<std::uint64_t>(std::fmax(rate, 1.0f)));
    // Measuring used up a second of noise and filled the filters, so the sequence is rewound.
    noise.restart();
    return noise;
}

}  // namespace qm::effects
