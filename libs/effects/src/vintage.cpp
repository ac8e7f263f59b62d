// Cookbook band-pass cascade followed by a feed-forward compressor with look-ahead.
#include <algorithm>
#include <array>
#include <cmath>

#include <quillmarsh/dsp/numeric.hpp>
#include <quillmarsh/effects/effect_setup.hpp>
#include <quillmarsh/effects/vintage.hpp>

namespace qm::effects {
namespace {

constexpr dsp::CompressorSettings kSquash = {
    .threshold_db = -50.0f, .knee_db = 30.0f, .ratio = 15.0f, .attack_s = 0.003f,
    .release_s = 0.25f};
constexpr float kDesignRate = 48000.0f;

// The index of the first largest magnitude of the filter's impulse response, fed in blocks of
// 128 for every block start below half a second.
std::uint64_t impulse_peak(dsp::RampedBiquadQuad probe, float rate) noexcept {
    probe.reset();
    const auto half_second = static_cast<std::uint64_t>(std::floor(0.5 * rate));
    std::array<float, 128> block{};
    block[0] = 1.0f;
    std::uint64_t best_index = 0;
    float best = -1.0f;
    for (std::uint64_t start = 0; start < half_second; start += block.size()) {
        probe.process(start, block);
        for (std::size_t i = 0; i < block.size(); ++i) {
            if (std::fabs(block[i]) > best) {
                best = std::fabs(block[i]);
                best_index = start + i;
            }
        }
        block.fill(0.0f);
    }
    return best_index;
}

}  // namespace

dsp::RampedBiquadQuad VintageEffect::band_pass(float rate, float frequency_hz) noexcept {
    return dsp::RampedBiquadQuad(
        rate, {.kind = dsp::BiquadKind::BandPass, .freq_hz = frequency_hz, .q = 1.0f});
}

VintageEffect::VintageEffect(float frequency_hz)
    : compressor_(kDesignRate, kSquash),
      band_(band_pass(kDesignRate,
                      finite_clamped(frequency_hz, 3000.0f, kMinFrequencyHz, kMaxFrequencyHz))) {}

VintageEffect VintageEffect::from_settings(const JsonValue& settings) {
    const auto params = read_typed_params(domain::EffectId::Vintage, settings,
                                          domain::VintageParams{.frequency = 3000.0f});
    return VintageEffect(params.frequency);
}

std::expected<void, audio::AudioCoreError> VintageEffect::prepare(
    const audio::ProcessConfig& config) {
    if (auto ok = check_sample_rate(config.sample_rate); !ok) {
        return ok;
    }
    const float rate = config.sample_rate;
    ramp_samples_ = param_ramp_samples(rate);
    band_ = band_pass(rate, band_.freq_hz.target);
    compressor_ = dsp::Compressor(rate, kSquash);
    const std::uint64_t latency = compressor_.lookahead() + impulse_peak(band_, rate);
    latency_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(latency, UINT32_MAX));
    return {};
}

void VintageEffect::reset() {
    band_.reset();
    compressor_.reset();
}

void VintageEffect::set_param(std::uint16_t index, float value) {
    if (index != 0 || !std::isfinite(value)) {
        return;
    }
    band_.freq_hz.glide_to(std::clamp(value, kMinFrequencyHz, kMaxFrequencyHz), ramp_samples_);
    band_.dirty = true;
}

void VintageEffect::process(const audio::ProcessContext& context, std::span<float> samples) {
    // A sample that is not finite would leave the filter states broken for good.
    for (float& x : samples) {
        x = dsp::finite_or_zero(x);
    }
    band_.process(context.position, samples);
    std::uint64_t position = context.position;
    for (float& x : samples) {
        x = compressor_.process(position++, x);
    }
}

}  // namespace qm::effects
