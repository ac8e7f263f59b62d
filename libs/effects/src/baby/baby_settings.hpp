#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <quillmarsh/json/json_value.hpp>

namespace qm::effects::baby {

// The four user parameters of the baby voice as the chain reads them (note: the order differs
// from the parameter list's pitch, size, expression, breath).
struct BabyParams {
    double pitch = 0.0;       // target median pitch in Hz
    double expression = 0.0;  // intonation scaling
    double size = 0.0;        // spectral-envelope warp factor
    double breath = 0.0;      // added breath noise

    // "pitch", "size", "expression" and "breath" through the effect's parameter list (clamped,
    // defaulted), each rounded to hundredths.
    static BabyParams from_settings(const JsonValue& settings);

    friend bool operator==(const BabyParams&, const BabyParams&) = default;
};

// The 33 numbers that shape the child style, read from the "lab" object of the settings so
// that a sound designer can tune the voice without a new build. Every value stays inside its
// range (see `fields()`), and the two pairs alphaMin/alphaMax and warpLoHz/warpHiHz are sorted.
//
//     const BabyTuning tuning = BabyTuning::from_settings(settings);
//     const double floor_st = tuning.p15_start_st;
struct BabyTuning {
    double median_ref_hz = 130.0;
    double size_k = 0.23;
    double alpha_min = 1.2;
    double alpha_max = 1.9;
    double warp_top = 0.6;
    double warp_lo_hz = 3000.0;
    double warp_hi_hz = 6500.0;
    double slow_hz = 3.5;
    double rise = 1.25;
    double fall = 0.75;
    double fast_gain = 0.5;
    double creak_ratio = 0.6;
    double p15_start_st = -2.0;
    double p15_step_st = 0.05;
    double lift_st = 2.0;
    double lift_drop_db = 6.0;
    double lift_after_ms = 80.0;
    double lift_ramp_ms = 120.0;
    double wobble_cents = 0.0;
    double h1_db = 4.0;
    double treble_db = -3.0;
    double buzz_db = 3.0;
    double growl_ratio = 2.0;
    double presence_db = 0.0;
    double nasal = 0.0;
    double lowcut_hz = 0.0;
    double lisp_db = 0.0;
    double burst_db = 0.0;
    double steady_breath_max = 0.2;
    double onset_breath = 0.65;
    double onset_ms = 50.0;
    double end_drop_db = 8.0;
    double trim_db = -3.0;

    // One tuning number: its key in the "lab" object, default and allowed range.
    struct Field {
        std::string_view key;
        double BabyTuning::*member;
        double fallback;
        double min;
        double max;
    };
    // All 33 in their fixed order.
    static std::span<const Field> fields() noexcept;

    // The defaults, overridden by every finite number found under its key in the "lab" object
    // (other values are ignored), then clamped. Settings without a "lab" object give the
    // defaults.
    static BabyTuning from_settings(const JsonValue& settings);

    // Every finite value clamped to its range, every other one replaced by its default; then
    // the two pairs put in ascending order.
    BabyTuning clamped() const noexcept;

    friend bool operator==(const BabyTuning&, const BabyTuning&) = default;
};

// Classic: two fixed rules on pitch and envelope. Child: the levers, driven by a tuning.
struct BabyStyle {
    enum class Kind { Classic, Child };

    Kind kind = Kind::Child;
    BabyTuning tuning;  // used by the child style only

    static BabyStyle classic() noexcept { return {Kind::Classic, {}}; }
    static BabyStyle child(const BabyTuning& tuning) noexcept { return {Kind::Child, tuning}; }

    // "style" present with a value that rounds to 1 ("classic") gives the classic style;
    // anything else, a missing "style" included, the child style with the "lab" tuning.
    static BabyStyle from_settings(const JsonValue& settings);
};

// The speaker's median pitch stored with the effect ("speakerMedianHz"): a number that is
// finite and above 0 as a 32-bit float, else nothing. (The analyzer itself uses only 50 to
// 1000 Hz.)
std::optional<float> speaker_median_from_settings(const JsonValue& settings);

}  // namespace qm::effects::baby
