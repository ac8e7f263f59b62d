// The rate-dependent set-up of the underwater effect: filter designs, delay and echo lengths,
// bubble timings and chances, and the depth's cut-off and make-up gain.
#include "underwater_core.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/time_units.hpp>

namespace qm::effects {
namespace {

constexpr dsp::CompressorSettings kVoiceCompressor = {
    .threshold_db = -30.0f, .knee_db = 10.0f, .ratio = 4.0f, .attack_s = 0.01f, .release_s = 0.2f};
constexpr float kHighpassHz = 100.0f;
constexpr float kMuffleResonanceDb = 3.0f;

float samples_for_ms(double ms, float rate) noexcept {
    // The result is a whole number of samples even though it is a float: 300 ms at 48000 Hz gives
    // 14400.
    return static_cast<float>(dsp::ms_to_samples<std::uint32_t>(ms, double{rate}));
}

}  // namespace

float underwater_cutoff_hz(float depth) noexcept {
    // Equal steps of depth lower the cut-off by equal ratios, not equal hertz: depth 0.5 gives
    // about 725 Hz, not 925.
    return 1500.0f * std::pow(0.23333333f, depth);
}

float underwater_makeup_gain(float depth) noexcept {
    static constexpr std::array<float, 5> kTableDb = {-2.65f, -2.7f, -3.55f, -3.85f, -3.1f};
    // NaN is replaced first because clamp would let it through, and converting it to an index
    // below is undefined.
    const float d = std::clamp(std::isnan(depth) ? 0.0f : depth, 0.0f, 1.0f) * 4.0f;
    // The cap at 3 keeps i + 1 inside the table: depth 1 gives d = 4, i = 3 and a fraction of 1,
    // which is the last entry. Depth 0.6 gives d = 2.4 and -3.67 dB.
    const auto i = static_cast<std::size_t>(std::min(std::floor(d), 3.0f));
    const float db = kTableDb[i] + (kTableDb[i + 1] - kTableDb[i]) * (d - static_cast<float>(i));
    return std::pow(10.0f, db / 20.0f);
}

float underwater_wobble_depth_samples(float sample_rate) noexcept {
    // (2^(30/1200) - 1) × rate / (3 pi)
    return static_cast<float>(0.017479692102686295 * double{sample_rate} / 9.42477796076938);
}

// At 48000 Hz the wobble depth is about 89.02 samples and the centre 92, so the delay peaks near
// 181.02, within the 183.02 requested for the line. The centre must stay above the depth, or the
// read point would pass the newest sample.
UnderwaterCore::UnderwaterCore(float depth, float rate)
    : sample_rate(rate),
      highpass(rate, {.kind = dsp::BiquadKind::HighPass, .freq_hz = kHighpassHz}),
      muffle(rate, {.kind = dsp::BiquadKind::LowPass,
                    .freq_hz = underwater_cutoff_hz(depth),
                    .resonance_db = kMuffleResonanceDb}),
      wobble_delay(std::ceil(underwater_wobble_depth_samples(rate)) +
                   underwater_wobble_depth_samples(rate) + 4.0f),
      phrase(rate),
      compressor(rate, kVoiceCompressor),
      echo(rate),
      bubbles(rate),
      limiter(rate, SoftLimiter::Mode::Peak),
      trail_gap_samples(std::min<std::uint64_t>(round_to<std::uint64_t>(double{rate}), UINT32_MAX)),
      burst_min_samples(samples_for_ms(300.0, rate)),
      burst_max_samples(samples_for_ms(700.0, rate)),
      onset_spread_samples(samples_for_ms(30.0, rate)),
      chatter_chance(8.0f / rate),
      trail_chance(16.0f / rate),
      wobble_centre_samples(std::ceil(underwater_wobble_depth_samples(rate)) + 2.0f),
      wobble_depth_samples(underwater_wobble_depth_samples(rate)),
      makeup(underwater_makeup_gain(depth)) {}

}  // namespace qm::effects
