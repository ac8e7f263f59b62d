// Table waveshaping inside a polyphase half-band oversampler.
#include "crunch.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <quillmarsh/domain/param_tables.hpp>

#include "effect_setup.hpp"

namespace qm::effects {
namespace {

using Param = domain::CrunchParam;
constexpr domain::RangeParam kDistortionRange = domain::kCrunchParams.range(Param::Distortion);
constexpr float kDefaultDistortion = domain::kCrunchParams.default_value(Param::Distortion);

// Off leaves the switch and shares the final return with any value outside the enumeration, so
// both run at the plain rate.
std::uint32_t oversampler_mode(domain::OversampleMode mode) noexcept {
    switch (mode) {
        case domain::OversampleMode::X2:
            return dsp::Oversampler::Times2;
        case domain::OversampleMode::X4:
            return dsp::Oversampler::Times4;
        case domain::OversampleMode::Off:
            break;
    }
    return dsp::Oversampler::Times1;
}

}  // namespace

double crunch_curve(double x, double distortion) noexcept {
    if (std::fabs(x) < 0.001) {
        return 0.0;
    }
    const double k = 100.0 * distortion;
    return x * (3.0 + k) * 20.0 * (std::numbers::pi / 180.0) /
           (k * std::fabs(x) + std::numbers::pi);
}

CrunchEffect::CrunchEffect(float distortion, domain::OversampleMode oversample) noexcept
    : distortion_(finite_clamped(distortion, kDefaultDistortion, kDistortionRange)),
      oversample_(oversample) {}

CrunchEffect CrunchEffect::from_settings(const JsonValue& settings) {
    const auto params = read_typed_params<domain::CrunchParams>(domain::EffectId::Crunch, settings);
    return CrunchEffect(params.distortion, params.oversample);
}

// The new engine is completed in locals and replaces the old one only at the end.
std::expected<void, audio::AudioCoreError> CrunchEffect::prepare(
    const audio::ProcessConfig& config) {
    if (auto ok = check_sample_rate(config.sample_rate); !ok) {
        return ok;
    }
    // On a repeated preparation the drive comes from the existing shaper, so this has to be read
    // before emplace() destroys that engine.
    const float drive = engine_ ? engine_->shaper.target_drive() : distortion_;
    const std::uint32_t mode = oversampler_mode(oversample_);
    dsp::Oversampler oversampler(mode, std::max<std::uint64_t>(128, config.max_block));
    // The shaper runs inside the oversampler, so its crossfade is counted in oversampled samples:
    // 20 ms at 48000 and 4x is 3840 samples, not 960. The oversampler therefore has to exist
    // first.
    const double oversampled_rate = static_cast<double>(config.sample_rate) * oversampler.factor();
    dsp::Waveshaper shaper({
        .curve = crunch_curve,
        .drive = drive,
        .table_length = kTablePoints,
        .slice = 64,
        .xfade_samples = param_ramp_samples(oversampled_rate),
    });
    engine_.emplace(Engine{std::move(oversampler), std::move(shaper)});
    return {};
}

void CrunchEffect::reset() noexcept {
    if (engine_) {
        engine_->shaper.reset();
        engine_->oversampler.reset();
    }
}

// The distortion is stored even without an engine, and the first prepare() then picks it up. With
// one, a value equal to the current target is skipped, which spares a table rebuild.
void CrunchEffect::set_param(std::uint16_t index, float value) noexcept {
    if (!std::isfinite(value)) {
        return;
    }
    switch (static_cast<Param>(index)) {
        case Param::Distortion:
            distortion_ = clamp_to(kDistortionRange, value);
            if (engine_ && distortion_ != engine_->shaper.target_drive()) {
                engine_->shaper.set_drive(distortion_);
            }
            break;
        case Param::Oversample:  // structural: a new effect is built instead
            break;
    }
}

// Before preparation the samples are left unchanged. Afterwards the oversampler works on them in
// place and calls the shaper through the lambda with a position and a sample.
void CrunchEffect::process(const audio::ProcessContext& context,
                           std::span<float> samples) noexcept {
    if (!engine_) {
        return;
    }
    dsp::Waveshaper& shaper = engine_->shaper;
    engine_->oversampler.process(context.position, samples, [&shaper](std::uint64_t p, float x) {
        return shaper.process(p, x);
    });
}

// Also answers before preparation, when there is no oversampler to ask. These constants have to
// match what the oversampler reports for the same mode, as tail() is derived from this result too.
std::uint32_t CrunchEffect::latency() const noexcept {
    if (engine_) {
        return engine_->oversampler.latency();
    }
    switch (oversample_) {  // the round trip of the half-band stages
        case domain::OversampleMode::X2:
            return 31;
        case domain::OversampleMode::X4:
            return 37;
        case domain::OversampleMode::Off:
            break;
    }
    return 0;
}

}  // namespace qm::effects
