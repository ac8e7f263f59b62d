// The pitch corrector's parameters, its scales and the note search.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/effects/effect_setup.hpp>
#include <quillmarsh/effects/pitch_snap.hpp>

#include "snap_engine.hpp"

namespace qm::effects {
namespace {

constexpr std::uint8_t kMajor[] = {0, 2, 4, 5, 7, 9, 11};
constexpr std::uint8_t kMinor[] = {0, 2, 3, 5, 7, 8, 10};
constexpr std::uint8_t kPentatonic[] = {0, 2, 4, 7, 9};
constexpr std::uint8_t kChromatic[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::uint8_t kOneNote[] = {0};
constexpr std::uint8_t kMinorPentatonic[] = {0, 3, 5, 7, 10};

std::span<const std::uint8_t> intervals(SnapScale scale) noexcept {
    switch (scale) {
        case SnapScale::Major:
            return kMajor;
        case SnapScale::Minor:
            return kMinor;
        case SnapScale::Pentatonic:
            return kPentatonic;
        case SnapScale::Chromatic:
            return kChromatic;
        case SnapScale::OneNote:
            return kOneNote;
        case SnapScale::MinorPentatonic:
            break;
    }
    return kMinorPentatonic;
}

// NaN is C; infinities clamp like any other value.
std::uint8_t key_from(float value) noexcept {
    const float rounded = std::isnan(value) ? 0.0f : std::round(value);
    const float clamped = rounded < 0.0f ? 0.0f : (rounded > 11.0f ? 11.0f : rounded);
    return static_cast<std::uint8_t>(saturating_cast<std::uint8_t>(clamped) % 12);
}

// NaN is major; anything outside the table (negative or infinite included) is the minor scale.
SnapScale scale_from(float value) noexcept {
    const auto rounded = round_to<std::int64_t>(value);
    if (rounded < 0 || rounded > 5) {
        return SnapScale::Minor;
    }
    return static_cast<SnapScale>(rounded);
}

SnapHarmony harmony_from(float value) noexcept {
    const auto rounded = round_to<std::int64_t>(value);
    return rounded == 1 || rounded == 2 ? static_cast<SnapHarmony>(rounded) : SnapHarmony::Off;
}

}  // namespace

NoteMask scale_note_mask(std::uint8_t key, SnapScale scale) noexcept {
    NoteMask mask{};
    for (const std::uint8_t interval : intervals(scale)) {
        mask[static_cast<std::uint8_t>(key + interval) % 12] = true;
    }
    return mask;
}

std::int32_t snap_to_scale(const NoteMask& mask, float note) noexcept {
    const auto nearest = round_to<std::int32_t>(note);
    std::int64_t best = nearest;
    double best_distance = std::numeric_limits<double>::infinity();
    // Ascending, with a strict comparison: the lower candidate wins a tie.
    for (std::int64_t candidate = std::int64_t{nearest} - 6; candidate <= std::int64_t{nearest} + 6;
         ++candidate) {
        const auto pitch_class = static_cast<std::size_t>(((candidate % 12) + 12) % 12);
        if (!mask[pitch_class]) {
            continue;
        }
        const double distance =
            std::fabs(static_cast<double>(note) - static_cast<double>(candidate));
        if (distance < best_distance) {
            best_distance = distance;
            best = candidate;
        }
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        best, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

PitchSnapEffect::PitchSnapEffect(const PitchSnapSettings& settings) noexcept
    : key_(key_from(settings.key)),
      scale_(scale_from(settings.scale)),
      harmony_(harmony_from(settings.harmony)),
      mask_(scale_note_mask(key_, scale_)),
      speed_ms_(finite_clamped(settings.speed_ms, 0.0f, 0.0f, 200.0f)),
      amount_(dsp::LinearRamp::at_rest(finite_clamped(settings.amount, 1.0f, 0.0f, 1.0f))),
      wobble_(finite_clamped(settings.wobble, 0.8f, 0.0f, 1.0f)),
      melody_(finite_clamped(settings.melody, 1.0f, 1.0f, 3.0f)) {
    update_glide();
}

PitchSnapEffect PitchSnapEffect::from_settings(const JsonValue& settings) {
    const domain::EffectParams params =
        domain::EffectParams::from_json(domain::EffectId::PitchSnap, settings);
    const PitchSnapSettings defaults;
    return PitchSnapEffect(PitchSnapSettings{
        .key = params.get("key").value_or(defaults.key),
        .scale = params.get("scale").value_or(defaults.scale),
        .speed_ms = params.get("speed").value_or(defaults.speed_ms),
        .amount = params.get("amount").value_or(defaults.amount),
        .wobble = params.get("wobble").value_or(defaults.wobble),
        .melody = params.get("melody").value_or(defaults.melody),
        .harmony = params.get("harmony").value_or(defaults.harmony),
    });
}

}  // namespace qm::effects
