// AM broadcast model: offset tanh saturation, compressor and leveller, slow sinusoidal fading
// of level and bandwidth, a wandering heterodyne whistle, band-noise crackles and pink hiss.
#include "radio/broadcast_chain.hpp"

#include <cmath>
#include <numbers>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/numeric.hpp>

#include "effect_setup.hpp"
#include "radio/radio_static.hpp"

namespace qm::effects {
namespace {

using dsp::BiquadKind;

// Shapes a voice one sample at a time and lays radio noise over it. The voice passes fixed
// filters, saturation, compression and levelling, then a moving gain and low-pass; the noises join
// only after that. Control positions renew the fading, the whistle pitch and the crackle draws,
// and ramps carry the fade values between them. Fading and whistle pitch follow the stream
// position while the noises run on seeded generators, so a repeat after reset needs the same
// positions again.
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kDrive = 2.5118864f;            // +8 dB
constexpr float kTrim = 1.1748976f;             // +1.4 dB
constexpr float kHissLevel = 0.0063095735f;     // -44 dB
constexpr float kWhistleLevel = 0.0031622777f;  // -50 dB
constexpr float kBias = 0.35f;
constexpr double kWhistleHz = 3100.0;
constexpr std::uint32_t kHissSeed = 0x51a71c01;
constexpr std::uint32_t kEventSeed = 0xc4ac0006;
constexpr dsp::BandNoiseSettings kCrackle = {
    .low_hz = 800.0f, .high_hz = 8000.0f, .burst_ms = 2.0f, .seed = 0xc4ac0005};
constexpr dsp::CompressorSettings kBroadcastSquash = {.threshold_db = -28.0f,
                                                      .knee_db = 10.0f,
                                                      .ratio = 4.0f,
                                                      .attack_s = 0.005f,
                                                      .release_s = 0.25f};

float fade_gain_for(float k) noexcept {
    return std::pow(10.0f, 4.0f * k / 20.0f);
}
// The sweep is geometric: k = -1 gives 2500 Hz, 1 gives 6000 Hz and 0 gives about 3873 Hz.
float fade_cutoff_for(float k) noexcept {
    return 2500.0f * std::pow(2.4f, 0.5f * k + 0.5f);
}
// Keeping the top 24 bits lets a float hold the value exactly, so the result can be 0 but never
// rounds up to 1.
float uniform(dsp::XorShift32& generator) noexcept {
    return static_cast<float>(generator.next_u32() >> 8) * 0x1p-24f;
}

}  // namespace

Hiss::Hiss(float sample_rate)
    : pink_(kHissSeed),
      hp_(sample_rate, {.kind = BiquadKind::HighPass, .freq_hz = 300.0f}),
      lp_(sample_rate, {.kind = BiquadKind::LowPass, .freq_hz = 6000.0f}) {
    // gain_ is still 1 here, so the raw filtered level is measured; restart() then rewinds the
    // noise but keeps the new gain.
    gain_ = measure_normalising_gain([this] { return next_sample(); },
                                     saturating_cast<std::uint64_t>(std::fmax(sample_rate, 1.0f)));
    restart();
}

void Hiss::restart() noexcept {
    pink_.reset();
    hp_.reset();
    lp_.reset();
}

// The weights 0.6 and 0.4 bound the sum to -1..1. At 0 s it is about 0.25, which means roughly +1
// dB and a 4.3 kHz cutoff.
float BroadcastChain::fade_control(double seconds) noexcept {
    return static_cast<float>(0.6 * std::sin(kTwoPi * (0.13 * seconds + 0.15))) +
           static_cast<float>(0.4 * std::sin(kTwoPi * (0.31 * seconds + 0.6)));
}

// The crackle chance counts per control step: at 48 kHz, 0.001 times 3000 steps of 16 samples
// gives three a second.
BroadcastChain::BroadcastChain(float sample_rate)
    : rate_(sample_rate),
      pre_(make_chain(sample_rate, {butterworth(BiquadKind::HighPass, 150.0f, 2)})),
      compressor_(sample_rate, kBroadcastSquash),
      post_(make_chain(sample_rate, {peaking(300.0f, 0.8f, 4.0f),
                                     butterworth(BiquadKind::LowPass, 4500.0f, 2)})),
      leveller_(sample_rate, LevellerSettings{}),
      events_(kEventSeed),
      whistle_step_(kWhistleHz / sample_rate),
      crackles_(sample_rate, kCrackle),
      fade_(sample_rate, {.kind = BiquadKind::LowPass, .freq_hz = 6000.0f}),
      crackle_chance_(48.0f / sample_rate),
      tanh_bias_(dsp::tanh_fast(kBias)),
      hiss_(sample_rate) {
    // Has to come before the latency measurement, which includes fade_ at its resting cutoff.
    rest_fading();

    const BiquadChain whole = pre_.followed_by(post_.sections(), sample_rate)
                                  .followed_by(std::span(&fade_, 1), sample_rate);
    const auto window = saturating_cast<std::uint64_t>(rate_ * 0.05);
    latency_ = saturating_cast<std::uint32_t>(static_cast<double>(whole.impulse_peak(window)) +
                                              static_cast<double>(compressor_.lookahead()));
}

void BroadcastChain::rest_fading() noexcept {
    const float k = fade_control(0.0);
    fade_gain_ = dsp::LinearRamp::at_rest(fade_gain_for(k));
    fade_.freq_hz = dsp::LinearRamp::at_rest(fade_cutoff_for(k));
    fade_.reset();
}

float BroadcastChain::process(std::uint64_t position, float x, float static_level) noexcept {
    if (is_control_position(position)) {
        const double t = static_cast<double>(position) / rate_;
        const float k = fade_control(t);
        fade_gain_.glide_to(fade_gain_for(k), 16);
        fade_.freq_hz.glide_to(fade_cutoff_for(k), 16);
        fade_.dirty = true;
        whistle_step_ = (40.0 * std::sin(0.1 * std::numbers::pi * t) + kWhistleHz) / rate_;
        // Both numbers are drawn whether or not a crackle follows, so each control step uses up
        // the same amount of the sequence. u2 spreads the level over -34 to -22 dB.
        const float u1 = uniform(events_);
        const float u2 = uniform(events_);
        if (u1 < crackle_chance_) {
            crackles_.trigger(std::pow(10.0f, (12.0f * u2 - 34.0f) / 20.0f) * static_level);
        }
    }
    float v = pre_.process(position, x);
    v = dsp::tanh_fast(kDrive * v + kBias) - tanh_bias_;
    v = compressor_.process(position, v);
    v = post_.process(position, v);
    v = leveller_.process(v);
    // The fade gain comes after the leveller, which would otherwise work against the fading.
    v = fade_.process(position, v * fade_gain_.step());

    const auto whistle = static_cast<float>(std::sin(kTwoPi * whistle_phase_));
    whistle_phase_ += whistle_step_;
    // Phase counts cycles and wraps into 0..1, so precision holds on long streams and a new step
    // bends the pitch without a jump.
    whistle_phase_ -= std::floor(whistle_phase_);

    const float crackle = crackles_.next_sample();
    const float hiss = hiss_.next_sample();
    // The crackle took its static level when triggered, so it is not scaled again; kTrim touches
    // the voice alone.
    return v * kTrim + hiss * kHissLevel * static_level + static_level * kWhistleLevel * whistle +
           crackle;
}

void BroadcastChain::reset() noexcept {
    leveller_.reset();
    pre_.reset();
    post_.reset();
    compressor_.reset();
    events_.reset();
    whistle_phase_ = 0.0;
    whistle_step_ = kWhistleHz / rate_;
    rest_fading();
    // Rebuilding from the same settings returns the crackle noise to its seed.
    crackles_ = dsp::BandNoise(static_cast<float>(rate_), kCrackle);
    hiss_.restart();
}

}  // namespace qm::effects
