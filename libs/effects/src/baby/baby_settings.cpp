/*
 * Turns the effect's JSON settings into plain numbers for the voice chain. User parameters go
 * through the shared parameter list, while one table, kFields, drives both the reading and the
 * clamping of the child tuning. The style reader sits on top: it settles classic or child first
 * and reads the tuning only for child. Nothing here keeps state between calls.
 */
#include "baby/baby_settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/domain/param_tables.hpp>

#include "effect_setup.hpp"

namespace qm::effects::baby {
namespace {

using T = BabyTuning;
using Param = domain::BabyParam;
constexpr const auto& kParams = domain::kBabyParams;
constexpr std::string_view kStyleKey = kParams.spec(Param::Style).key;

// The fallbacks repeat the member initialisers of BabyTuning and must stay equal to them: settings
// without a "lab" object get the initialisers, a non-finite value in clamped() gets the fallback.
// With a row too few, the last entry would hold a null member pointer, which the loops below
// dereference.
constexpr std::array<T::Field, 33> kFields = {{
    {"medianRefHz", &T::median_ref_hz, 130.0, 50.0, 400.0},
    {"sizeK", &T::size_k, 0.23, 0.0, 1.0},
    {"alphaMin", &T::alpha_min, 1.2, 0.5, 3.0},
    {"alphaMax", &T::alpha_max, 1.9, 0.5, 3.0},
    {"warpTop", &T::warp_top, 0.6, 0.0, 1.0},
    {"warpLoHz", &T::warp_lo_hz, 3000.0, 0.0, 24000.0},
    {"warpHiHz", &T::warp_hi_hz, 6500.0, 0.0, 24000.0},
    {"slowHz", &T::slow_hz, 3.5, 0.1, 50.0},
    {"rise", &T::rise, 1.25, 0.0, 4.0},
    {"fall", &T::fall, 0.75, 0.0, 4.0},
    {"fastGain", &T::fast_gain, 0.5, 0.0, 2.0},
    {"creakRatio", &T::creak_ratio, 0.6, 0.0, 1.0},
    {"p15StartSt", &T::p15_start_st, -2.0, -12.0, 0.0},
    {"p15StepSt", &T::p15_step_st, 0.05, 0.0, 1.0},
    {"liftSt", &T::lift_st, 2.0, -12.0, 12.0},
    {"liftDropDb", &T::lift_drop_db, 6.0, 0.0, 60.0},
    {"liftAfterMs", &T::lift_after_ms, 80.0, 0.0, 10000.0},
    {"liftRampMs", &T::lift_ramp_ms, 120.0, 0.0, 10000.0},
    {"wobbleCents", &T::wobble_cents, 0.0, 0.0, 100.0},
    {"h1Db", &T::h1_db, 4.0, -12.0, 12.0},
    {"trebleDb", &T::treble_db, -3.0, -24.0, 12.0},
    {"buzzDb", &T::buzz_db, 3.0, -12.0, 24.0},
    {"growlRatio", &T::growl_ratio, 2.0, 0.0, 4.0},
    {"presenceDb", &T::presence_db, 0.0, -24.0, 24.0},
    {"nasal", &T::nasal, 0.0, 0.0, 2.0},
    {"lowcutHz", &T::lowcut_hz, 0.0, 0.0, 1000.0},
    {"lispDb", &T::lisp_db, 0.0, 0.0, 24.0},
    {"burstDb", &T::burst_db, 0.0, 0.0, 24.0},
    {"steadyBreathMax", &T::steady_breath_max, 0.2, 0.0, 1.0},
    {"onsetBreath", &T::onset_breath, 0.65, 0.0, 4.0},
    {"onsetMs", &T::onset_ms, 50.0, 0.0, 1000.0},
    {"endDropDb", &T::end_drop_db, 8.0, 0.0, 60.0},
    {"trimDb", &T::trim_db, -3.0, -24.0, 12.0},
}};

// Widening before scaling removes the float's error: 1.15f is about 1.14999998, scales to
// 114.999998, rounds to 115 and comes back as the double nearest 1.15.
double hundredths(float value) {
    return std::round(static_cast<double>(value) * 100.0) / 100.0;
}

void sort_pair(double& low, double& high) noexcept {
    if (high < low) {
        std::swap(low, high);
    }
}

}  // namespace

std::span<const BabyTuning::Field> BabyTuning::fields() noexcept {
    return kFields;
}

BabyParams BabyParams::from_settings(const JsonValue& settings) {
    const domain::EffectParams params =
        domain::EffectParams::from_json(domain::EffectId::Baby, settings);
    const auto read = [&](Param param) { return hundredths(spec_value(params, kParams, param)); };
    return {.pitch = read(Param::Pitch),
            .expression = read(Param::Expression),
            .size = read(Param::Size),
            .breath = read(Param::Breath)};
}

BabyTuning BabyTuning::from_settings(const JsonValue& settings) {
    BabyTuning tuning;
    const JsonValue* lab = settings.find("lab");
    // Returning without a clamp is enough here, because every initialiser already lies in its
    // range and both pairs already ascend.
    if (lab == nullptr || !lab->is_object()) {
        return tuning;
    }
    for (const Field& field : fields()) {
        const JsonValue* member = lab->find(field.key);
        const std::optional<double> number = member ? member->number() : std::nullopt;
        if (number && std::isfinite(*number)) {
            tuning.*field.member = *number;
        }
    }
    return tuning.clamped();
}

BabyTuning BabyTuning::clamped() const noexcept {
    BabyTuning out = *this;
    for (const Field& field : fields()) {
        double& value = out.*field.member;
        // The finite test comes first because std::clamp would hand NaN back and turn infinity
        // into a limit: a creakRatio of 1.7 becomes 1.0, an infinite one 0.6.
        value = std::isfinite(value) ? std::clamp(value, field.min, field.max) : field.fallback;
    }
    // Sorting after clamping cannot push a value out of range, as both members of a pair share the
    // same limits. An alphaMin of 2.5 with the default alphaMax of 1.9 comes out as 1.9 and 2.5.
    sort_pair(out.alpha_min, out.alpha_max);
    sort_pair(out.warp_lo_hz, out.warp_hi_hz);
    return out;
}

// The parameter list's default style is "classic" (what the editor offers first), but a
// settings object without "style" predates the choice and means the child voice: the raw key
// decides whether the typed value is looked at at all.
BabyStyle BabyStyle::from_settings(const JsonValue& settings) {
    if (settings.find(kStyleKey) != nullptr) {
        const domain::EffectParams params =
            domain::EffectParams::from_json(domain::EffectId::Baby, settings);
        const std::optional<float> style = params.get(kStyleKey);
        // std::round takes halves away from zero, so values from 0.5 up to, but not including, 1.5
        // mean classic.
        if (style && std::round(*style) == 1.0f) {
            return classic();
        }
    }
    return child(BabyTuning::from_settings(settings));
}

std::optional<float> speaker_median_from_settings(const JsonValue& settings) {
    const JsonValue* member = settings.find("speakerMedianHz");
    const std::optional<double> number = member ? member->number() : std::nullopt;
    if (!number) {
        return std::nullopt;
    }
    const auto hz = static_cast<float>(*number);
    // The tests look at the narrowed value, since a tiny positive double such as 1e-60 becomes
    // zero as a float.
    if (!std::isfinite(hz) || !(hz > 0.0f)) {
        return std::nullopt;
    }
    return hz;
}

}  // namespace qm::effects::baby
