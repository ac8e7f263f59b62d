// Cookbook band-pass cascade followed by a feed-forward compressor with look-ahead.
#include "vintage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <quillmarsh/dsp/numeric.hpp>

#include "effect_setup.hpp"

namespace qm::effects {
namespace {

constexpr dsp::CompressorSettings kSquash = {.threshold_db = -50.0f,
                                             .knee_db = 30.0f,
                                             .ratio = 15.0f,
                                             .attack_s = 0.003f,
                                             .release_s = 0.25f};
constexpr float kDesignRate = 48000.0f;
using Param = domain::VintageParam;
constexpr float kDefaultFrequencyHz = domain::kVintageParams.default_value(Param::Frequency);

constexpr double kSilenceAmplitude = 3.1622776e-05;  // -90 dBFS

struct ImpulseFacts {
    std::uint64_t peak_index = 0;  // the first largest magnitude
    // From here on, the response to any full-scale input stays below `floor` / gain.
    std::uint64_t ring_down = 0;
};

// The filter's impulse response, fed in blocks of 128 for every block start below half a
// second: where it peaks, and where what is left of it can no longer reach -90 dBFS once the
// compressor's largest gain `gain` is applied.
ImpulseFacts measure_impulse(dsp::RampedBiquadQuad probe, float rate, double gain) {
    probe.reset();
    const auto half_second = static_cast<std::uint64_t>(std::floor(0.5 * rate));
    std::vector<float> response;
    std::array<float, 128> block{};
    block[0] = 1.0f;
    for (std::uint64_t start = 0; start < half_second; start += block.size()) {
        probe.process(start, block);
        response.insert(response.end(), block.begin(), block.end());
        block.fill(0.0f);
    }
    ImpulseFacts facts;
    float best = -1.0f;
    for (std::size_t i = 0; i < response.size(); ++i) {
        if (std::fabs(response[i]) > best) {
            best = std::fabs(response[i]);
            facts.peak_index = i;
        }
    }
    double remaining = 0.0;  // sum of |h| from the end backwards
    facts.ring_down = response.size();
    for (std::size_t i = response.size(); i-- > 0;) {
        remaining += std::fabs(response[i]);
        if (remaining * gain >= kSilenceAmplitude) {
            facts.ring_down = i + 1;
            break;
        }
    }
    return facts;
}

}  // namespace

dsp::RampedBiquadQuad VintageEffect::band_pass(float rate, float frequency_hz) noexcept {
    return dsp::RampedBiquadQuad(
        rate, {.kind = dsp::BiquadKind::BandPass, .freq_hz = frequency_hz, .q = 1.0f});
}

VintageEffect::VintageEffect(float frequency_hz)
    : compressor_(kDesignRate, kSquash),
      band_(band_pass(kDesignRate,
                      finite_clamped(frequency_hz, kDefaultFrequencyHz, kFrequencyRange))) {}

VintageEffect VintageEffect::from_settings(const JsonValue& settings) {
    const auto params =
        read_typed_params<domain::VintageParams>(domain::EffectId::Vintage, settings);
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
    const ImpulseFacts facts = measure_impulse(band_, rate, compressor_.curve().makeup);
    const auto saturate = [](std::uint64_t n) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
    };
    latency_ = saturate(compressor_.lookahead() + facts.peak_index);
    tail_ = std::max(latency_, saturate(compressor_.lookahead() + facts.ring_down));
    return {};
}

void VintageEffect::reset() noexcept {
    band_.reset();
    compressor_.reset();
}

void VintageEffect::set_param(std::uint16_t index, float value) noexcept {
    if (!std::isfinite(value)) {
        return;
    }
    switch (static_cast<Param>(index)) {
        case Param::Frequency:
            band_.freq_hz.glide_to(clamp_to(kFrequencyRange, value), ramp_samples_);
            band_.dirty = true;
            break;
    }
}

void VintageEffect::process(const audio::ProcessContext& context,
                            std::span<float> samples) noexcept {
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
