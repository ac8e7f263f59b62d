// The pitch corrector's parameters, its scales and the note search.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/domain/param_tables.hpp>

#include "effect_setup.hpp"
#include "pitch_snap.hpp"
#include "pitch_snap/snap_engine.hpp"

namespace qm::effects {
namespace {

using Param = domain::PitchSnapParam;
constexpr const auto& kParams = domain::kPitchSnapParams;
// Taken from the shared parameter table, so the constructor and set_param() clamp to the same
// limits.
constexpr domain::RangeParam kSpeedRange = kParams.range(Param::Speed);
constexpr domain::RangeParam kAmountRange = kParams.range(Param::Amount);
constexpr domain::RangeParam kWobbleRange = kParams.range(Param::Wobble);
constexpr domain::RangeParam kMelodyRange = kParams.range(Param::Melody);

// What a value that is not finite becomes (for the wobble and the melody, not the default).
constexpr float kNonFiniteSpeedMs = 0.0f;
constexpr float kNonFiniteAmount = 1.0f;
constexpr float kNonFiniteWobble = 0.8f;
constexpr float kNonFiniteMelody = 1.0f;

// Semitones above the key. Their order does not matter, since they end up as flags in a NoteMask.
constexpr std::uint8_t kMajor[] = {0, 2, 4, 5, 7, 9, 11};
constexpr std::uint8_t kMinor[] = {0, 2, 3, 5, 7, 8, 10};
constexpr std::uint8_t kPentatonic[] = {0, 2, 4, 7, 9};
constexpr std::uint8_t kChromatic[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::uint8_t kOneNote[] = {0};
constexpr std::uint8_t kMinorPentatonic[] = {0, 3, 5, 7, 10};

// The spans point to constants that live as long as the program. The last scale leaves the switch
// instead of returning, so a value outside the enumeration also gets a valid table.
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
    // NaN has to be caught first: it fails both comparisons below and would reach the integer
    // conversion.
    const float rounded = std::isnan(value) ? 0.0f : std::round(value);
    const float clamped = rounded < 0.0f ? 0.0f : (rounded > 11.0f ? 11.0f : rounded);
    return static_cast<std::uint8_t>(saturating_cast<std::uint8_t>(clamped) % 12);
}

// NaN is major; anything outside the table (negative or infinite included) is the minor scale.
SnapScale scale_from(float value) noexcept {
    const auto rounded = round_to<std::int64_t>(value);
    // The range check comes before the cast, so that only the numbers 0 to 5 become a SnapScale.
    if (rounded < 0 || rounded > 5) {
        return SnapScale::Minor;
    }
    return static_cast<SnapScale>(rounded);
}

// After rounding, only 1 and 2 select a harmony; other numbers such as -1 or 3 turn it off.
SnapHarmony harmony_from(float value) noexcept {
    const auto rounded = round_to<std::int64_t>(value);
    return rounded == 1 || rounded == 2 ? static_cast<SnapHarmony>(rounded) : SnapHarmony::Off;
}

}  // namespace

// The mask is indexed by pitch class with C at 0. Key 9 with the minor scale sets 9, 11, 0, 2, 4,
// 5 and 7.
NoteMask scale_note_mask(std::uint8_t key, SnapScale scale) noexcept {
    NoteMask mask{};
    for (const std::uint8_t interval : intervals(scale)) {
        mask[static_cast<std::uint8_t>(key + interval) % 12] = true;
    }
    return mask;
}

// Finds the allowed note closest to a fractional one. In C major 61.2 goes to 62, while 61.0 lies
// equally far from 60 and 62 and goes to 60.
std::int32_t snap_to_scale(const NoteMask& mask, float note) noexcept {
    const auto nearest = round_to<std::int32_t>(note);
    // With an empty mask no candidate qualifies and the rounded note itself is returned.
    std::int64_t best = nearest;
    double best_distance = std::numeric_limits<double>::infinity();
    // Ascending, with a strict comparison: the lower candidate wins a tie.
    for (std::int64_t candidate = std::int64_t{nearest} - 6; candidate <= std::int64_t{nearest} + 6;
         ++candidate) {
        // The remainder of a negative candidate is negative in C++; adding 12 brings it back into
        // the mask's range.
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
    // The search may step up to 6 past the 32-bit limits, so the result is clamped before it is
    // narrowed.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        best, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Members are initialised in the order of their declaration, so key_ and scale_ have to be
// declared before mask_, which is computed from them. The amount starts at rest on its value,
// without a ramp. No engine is built here; prepare() does that once the rate is known.
PitchSnapEffect::PitchSnapEffect(const PitchSnapSettings& settings) noexcept
    : key_(key_from(settings.key)),
      scale_(scale_from(settings.scale)),
      harmony_(harmony_from(settings.harmony)),
      mask_(scale_note_mask(key_, scale_)),
      speed_ms_(finite_clamped(settings.speed_ms, kNonFiniteSpeedMs, kSpeedRange)),
      amount_(dsp::LinearRamp::at_rest(
          finite_clamped(settings.amount, kNonFiniteAmount, kAmountRange))),
      wobble_(finite_clamped(settings.wobble, kNonFiniteWobble, kWobbleRange)),
      melody_(finite_clamped(settings.melody, kNonFiniteMelody, kMelodyRange)) {
    update_glide();
}

// Passes the values on as they are read; rounding, clamping and the replacement of non-finite
// values are left to the constructor.
PitchSnapEffect PitchSnapEffect::from_settings(const JsonValue& settings) {
    const domain::EffectParams params =
        domain::EffectParams::from_json(domain::EffectId::PitchSnap, settings);
    return PitchSnapEffect(PitchSnapSettings{
        .key = spec_value(params, kParams, Param::Key),
        .scale = spec_value(params, kParams, Param::Scale),
        .speed_ms = spec_value(params, kParams, Param::Speed),
        .amount = spec_value(params, kParams, Param::Amount),
        .wobble = spec_value(params, kParams, Param::Wobble),
        .melody = spec_value(params, kParams, Param::Melody),
        .harmony = spec_value(params, kParams, Param::Harmony),
    });
}

// Changes a parameter while running. A non-finite value is ignored and the current setting kept,
// whereas the constructor substitutes a fallback. An index that matches no case has no effect.
void PitchSnapEffect::set_param(std::uint16_t index, float value) noexcept {
    if (!std::isfinite(value)) {
        return;
    }
    switch (static_cast<Param>(index)) {
        case Param::Speed:
            speed_ms_ = clamp_to(kSpeedRange, value);
            // The glide coefficient is derived from the speed and would otherwise stay at the old
            // one.
            update_glide();
            break;
        case Param::Amount:
            // Ramped, because the amount scales the correction directly. Wobble and melody need no
            // ramp: they are read only when decide_note() next chooses a note.
            amount_.glide_to(clamp_to(kAmountRange, value), ramp_samples_);
            break;
        case Param::Wobble:
            wobble_ = clamp_to(kWobbleRange, value);
            break;
        case Param::Melody:
            melody_ = clamp_to(kMelodyRange, value);
            break;
        case Param::Key:  // structural: a new effect is built instead
        case Param::Scale:
        case Param::Harmony:
            break;
    }
}

}  // namespace qm::effects
