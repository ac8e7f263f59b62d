/*
 * Builds one compile-time table per effect kind from rows that pair an enum position with a spec
 * and a default. A static_assert after each table stops the build when a row sits at the wrong
 * position, since code that reads by enum name would otherwise get a neighbour's range or default.
 * In a range, the control's bounds and step come first and the stored bounds second; defaults are
 * stored values, not control positions. Choice lists and arrays of allowed keys stand before the
 * tables because the specs only hold spans into them.
 */
#pragma once

// The parameter lists of the fifteen kinds, in the order of the controls on screen (and, for
// Baby to Room, of the values in SpecParams). Beside each list, the enum that names its
// positions: effects take their parameters by these names, and read ranges and defaults from
// the lists rather than writing them again.
//
// A list's defaults are the values a missing or unreadable member takes. For Baby to Room they
// are also what a new effect starts with; the eight older kinds start a new effect from the
// values default_settings_json writes (their stored records predate the lists).

#include <cstdint>
#include <string_view>

#include <quillmarsh/domain/param_list.hpp>
#include <quillmarsh/domain/param_spec.hpp>

namespace qm::domain {

// Names the negate argument, so that a row does not end in a bare true. With it, a stored -6
// appears as 6 on the control.
inline constexpr bool kShownNegated = true;

// --- High and low pitch (one enum: the two kinds share their fields) ---

enum class PitchShiftParam : std::uint16_t { Pitch, Algorithm, Formant };

// The values do not follow the order of the entries, so find a choice by comparing its value,
// never by using the number as an index. The default 1 is signalsmith, while index 1 is natural.
inline constexpr ParamChoice kPitchAlgorithms[] = {
    {"signalsmith", "Helium", 1.0f},
    {"natural", "Natural", 2.0f},
    {"tone-compat", "Classic", 0.0f},
};
// Holds the key from kPitchAlgorithms, not the label or the number 2; the two spellings have to
// stay the same.
inline constexpr std::string_view kNaturalOnly[] = {"natural"};
// Shared by both pitch tables, so only the defaults differ between them. The bounds are symmetric
// around 0, which lets the negated value fit the same range: high pitch's stored 2 shows as -2,
// low pitch's stored -2 shows as 2.
inline constexpr ParamSpec kFormantSpec =
    range_param("formant", "Voice Size", {-12.0f, 12.0f, 0.5f, -12.0f, 12.0f}, ParamUnit::Semitones,
                kShownNegated, OnlyWith{"algorithm", kNaturalOnly});

// Stored pitch may go up to 24 while the control ends at 20. A stored 22 is therefore within its
// bounds but shows as 20, and moving the control can store 20 at most.
inline constexpr auto kHighPitchParams = param_list<PitchShiftParam>({
    {PitchShiftParam::Pitch,
     range_param("pitch", "Pitch", {0.0f, 20.0f, 1.0f, 0.0f, 24.0f}, ParamUnit::Level), 0.0f},
    {PitchShiftParam::Algorithm, choice_param("algorithm", "Algorithm", kPitchAlgorithms), 1.0f},
    {PitchShiftParam::Formant, kFormantSpec, 2.0f},
});
// The enumerators count from 0, so row n must name the enumerator with value n. With the first two
// rows swapped, reading Pitch would give the algorithm's default 1 instead of 0.
static_assert(kHighPitchParams.rows_in_order,
              "every row of kHighPitchParams must sit at its PitchShiftParam's position");

// Pitch is stored at or below zero and shown at or above it: position 8 is stored as -8. The
// stored bounds are still written low to high, -24 then 0, as clamping needs them; a stored -24
// shows as 20, the control's end.
inline constexpr auto kLowPitchParams = param_list<PitchShiftParam>({
    {PitchShiftParam::Pitch,
     range_param("pitch", "Pitch", {0.0f, 20.0f, 1.0f, -24.0f, 0.0f}, ParamUnit::Level,
                 kShownNegated),
     0.0f},
    {PitchShiftParam::Algorithm, choice_param("algorithm", "Algorithm", kPitchAlgorithms), 1.0f},
    {PitchShiftParam::Formant, kFormantSpec, -2.0f},
});
static_assert(kLowPitchParams.rows_in_order,
              "every row of kLowPitchParams must sit at its PitchShiftParam's position");

// --- Tremolo ---

enum class TremoloParam : std::uint16_t { Rate };

// Both lower bounds are 0.1, so a rate clamped to this range is never zero. The settings member is
// called tremolo, although the enum and the label say Rate.
inline constexpr auto kTremoloParams = param_list<TremoloParam>({
    {TremoloParam::Rate,
     range_param("tremolo", "Rate", {0.1f, 30.0f, 0.1f, 0.1f, 30.0f}, ParamUnit::Hertz), 5.0f},
});
static_assert(kTremoloParams.rows_in_order,
              "every row of kTremoloParams must sit at its TremoloParam's position");

// --- Censor ---

enum class CensorParam : std::uint16_t { Threshold, Volume };

// Both values run from 0 to 1 and are not decibel figures themselves; the unit only decides how
// format_value writes them. The step of 0.001 therefore applies to the stored number, not to the
// decibels shown.
inline constexpr auto kCensorParams = param_list<CensorParam>({
    {CensorParam::Threshold,
     range_param("threshold", "Threshold", {0.0f, 1.0f, 0.001f, 0.0f, 1.0f}, ParamUnit::Decibels),
     0.5f},
    {CensorParam::Volume,
     range_param("volume", "Volume", {0.0f, 1.0f, 0.001f, 0.0f, 1.0f}, ParamUnit::Decibels), 0.25f},
});
static_assert(kCensorParams.rows_in_order,
              "every row of kCensorParams must sit at its CensorParam's position");

// --- Intergalactic ---

enum class IntergalacticParam : std::uint16_t { Frequency };

// Negative values are valid here, unlike in the other Hertz rows, whose lower bounds all lie above
// zero. Code that takes this value must keep its sign.
inline constexpr auto kIntergalacticParams = param_list<IntergalacticParam>({
    {IntergalacticParam::Frequency,
     range_param("frequency", "Frequency Shift", {-1000.0f, 1000.0f, 1.0f, -1000.0f, 1000.0f},
                 ParamUnit::Hertz),
     750.0f},
});
static_assert(kIntergalacticParams.rows_in_order,
              "every row of kIntergalacticParams must sit at its IntergalacticParam's position");

// --- Crunch ---

enum class CrunchParam : std::uint16_t { Distortion, Oversample };

// The values are the factors themselves, with none as 1, so they cannot serve as indexes: value 2
// belongs to the entry at index 1.
inline constexpr ParamChoice kCrunchOversample[] = {
    {"none", "None", 1.0f},
    {"2x", "2x", 2.0f},
    {"4x", "4x", 4.0f},
};
// The stored range is far wider than the control's. A stored distortion of 40 is within bounds but
// shows as 1, so a stored value above 1 cannot be recovered from the control position.
inline constexpr auto kCrunchParams = param_list<CrunchParam>({
    {CrunchParam::Distortion,
     range_param("distortion", "Distortion", {0.0f, 1.0f, 0.01f, 0.0f, 100.0f}, ParamUnit::Percent),
     0.5f},
    {CrunchParam::Oversample, choice_param("oversample", "Oversample", kCrunchOversample), 1.0f},
});
static_assert(kCrunchParams.rows_in_order,
              "every row of kCrunchParams must sit at its CrunchParam's position");

// --- Wobble ---

enum class WobbleParam : std::uint16_t { Frequency, Depth };

// Frequency may be exactly 0, unlike the tremolo rate, so code that divides by it has to handle
// that case.
inline constexpr auto kWobbleParams = param_list<WobbleParam>({
    {WobbleParam::Frequency,
     range_param("frequency", "Wobblyness", {0.0f, 30.0f, 0.1f, 0.0f, 30.0f}, ParamUnit::Wobbles),
     10.0f},
    {WobbleParam::Depth,
     range_param("depth", "Depth", {0.0f, 1.0f, 0.01f, 0.0f, 1.0f}, ParamUnit::Percent), 1.0f},
});
static_assert(kWobbleParams.rows_in_order,
              "every row of kWobbleParams must sit at its WobbleParam's position");

// --- Vintage ---

enum class VintageParam : std::uint16_t { Frequency };

// Stored values may lie outside what the control can show: 8000 is within the stored bounds but
// appears as 4000. In the other direction nothing is lost, as 200 to 4000 lies wholly inside 20 to
// 20000.
inline constexpr auto kVintageParams = param_list<VintageParam>({
    {VintageParam::Frequency,
     range_param("frequency", "Frequency", {200.0f, 4000.0f, 1.0f, 20.0f, 20000.0f},
                 ParamUnit::Hertz),
     3000.0f},
});
static_assert(kVintageParams.rows_in_order,
              "every row of kVintageParams must sit at its VintageParam's position");

// --- Baby ---

enum class BabyParam : std::uint16_t { Pitch, Size, Expression, Breath, Style };

inline constexpr ParamChoice kBabyStyles[] = {
    {"child", "Child", 0.0f},
    {"classic", "Classic", 1.0f},
};
// Control and stored bounds are equal in each range row, so conversion does no more than clamp.
// The defaults sit on whole steps from the lower bound: 470 is 250 plus 44 steps of 5, and 1.45 is
// 0.5 plus 19 steps of 0.05.
inline constexpr auto kBabyParams = param_list<BabyParam>({
    {BabyParam::Pitch,
     range_param("pitch", "Pitch", {250.0f, 600.0f, 5.0f, 250.0f, 600.0f}, ParamUnit::Hertz),
     470.0f},
    {BabyParam::Size,
     range_param("size", "Voice Size", {1.0f, 2.0f, 0.05f, 1.0f, 2.0f}, ParamUnit::Ratio), 1.6f},
    {BabyParam::Expression,
     range_param("expression", "Expression", {0.5f, 2.0f, 0.05f, 0.5f, 2.0f}, ParamUnit::Ratio),
     1.45f},
    {BabyParam::Breath,
     range_param("breath", "Breath", {0.0f, 0.5f, 0.01f, 0.0f, 0.5f}, ParamUnit::Percent), 0.2f},
    {BabyParam::Style, choice_param("style", "Style", kBabyStyles), 1.0f},
});
static_assert(kBabyParams.rows_in_order,
              "every row of kBabyParams must sit at its BabyParam's position");

// --- Giant ---

enum class GiantParam : std::uint16_t { Character, Size, Grit };

inline constexpr ParamChoice kGiantCharacters[] = {
    {"giant", "Giant", 0.0f},
    {"monster", "Monster", 1.0f},
    {"demon", "Demon", 2.0f},
};
// Negation swaps the ends of the size range: position 3 is stored as -3, the upper stored bound,
// and 12 as -12, the lower one. The default -6 shows as 6. Zero lies outside both ranges.
inline constexpr auto kGiantParams = param_list<GiantParam>({
    {GiantParam::Character, choice_param("character", "Character", kGiantCharacters), 0.0f},
    {GiantParam::Size,
     range_param("size", "Size", {3.0f, 12.0f, 0.5f, -12.0f, -3.0f}, ParamUnit::Semitones,
                 kShownNegated),
     -6.0f},
    {GiantParam::Grit, percent_param("grit", "Grit"), 0.1f},
});
static_assert(kGiantParams.rows_in_order,
              "every row of kGiantParams must sit at its GiantParam's position");

// --- Robot ---

enum class RobotParam : std::uint16_t { Note, Chord, Mix };

inline constexpr ParamChoice kRobotChords[] = {
    {"single", "Single", 0.0f},
    {"fifth", "Fifth", 1.0f},
    {"octave", "Octave", 2.0f},
    {"minor", "Minor", 3.0f},
};
// Note spans three octaves, 55 to 440 Hz, and its default 110 is one octave above the bottom.
// Steps are equal in hertz, so one step is a larger change in pitch at the low end than at the
// high end.
inline constexpr auto kRobotParams = param_list<RobotParam>({
    {RobotParam::Note,
     range_param("note", "Note", {55.0f, 440.0f, 1.0f, 55.0f, 440.0f}, ParamUnit::Hertz), 110.0f},
    {RobotParam::Chord, choice_param("chord", "Chord", kRobotChords), 0.0f},
    {RobotParam::Mix, percent_param("mix", "Robot"), 1.0f},
});
static_assert(kRobotParams.rows_in_order,
              "every row of kRobotParams must sit at its RobotParam's position");

// --- Radio ---

enum class RadioParam : std::uint16_t { Mode, Static, Squelch, Threshold, Feedback };

inline constexpr ParamChoice kRadioModes[] = {
    {"walkie", "Walkie-Talkie", 0.0f},
    {"radio", "Radio", 1.0f},
    {"megaphone", "Megaphone", 2.0f},
};
// These three arrays hold keys of kRadioModes. only_with_text shows the labels instead, so the
// hint for static reads "Only with Walkie-Talkie or Radio".
inline constexpr std::string_view kWalkieOrRadio[] = {"walkie", "radio"};
inline constexpr std::string_view kWalkieOnly[] = {"walkie"};
inline constexpr std::string_view kMegaphoneOnly[] = {"megaphone"};
// Mode decides which other rows matter: walkie brings in static, squelch and threshold, radio only
// static, megaphone only feedback. The dependent rows refer to the Mode row by its key, so
// renaming "mode" means changing all of them.
inline constexpr auto kRadioParams = param_list<RadioParam>({
    {RadioParam::Mode, choice_param("mode", "Mode", kRadioModes), 0.0f},
    {RadioParam::Static, percent_param("static", "Static", OnlyWith{"mode", kWalkieOrRadio}), 0.5f},
    {RadioParam::Squelch, percent_param("squelch", "Squelch", OnlyWith{"mode", kWalkieOnly}), 0.7f},
    {RadioParam::Threshold, percent_param("threshold", "Threshold", OnlyWith{"mode", kWalkieOnly}),
     0.4f},
    {RadioParam::Feedback, percent_param("feedback", "Feedback", OnlyWith{"mode", kMegaphoneOnly}),
     0.4f},
});
static_assert(kRadioParams.rows_in_order,
              "every row of kRadioParams must sit at its RadioParam's position");

// --- Underwater ---

enum class UnderwaterParam : std::uint16_t { Depth, Bubbles, Gurgle };

// No row depends on another, so all three matter at once. The defaults are fractions: 0.6, not 60.
inline constexpr auto kUnderwaterParams = param_list<UnderwaterParam>({
    {UnderwaterParam::Depth, percent_param("depth", "Depth"), 0.6f},
    {UnderwaterParam::Bubbles, percent_param("bubbles", "Bubbles"), 0.5f},
    {UnderwaterParam::Gurgle, percent_param("gurgle", "Gurgle"), 0.5f},
});
static_assert(kUnderwaterParams.rows_in_order,
              "every row of kUnderwaterParams must sit at its UnderwaterParam's position");

// --- Pitch snap ---

enum class PitchSnapParam : std::uint16_t { Key, Scale, Speed, Amount, Wobble, Melody, Harmony };

// Values count semitones up from C, so the default 9 is A. Only sharps are listed; B flat has to
// be given as A#, value 10.
inline constexpr ParamChoice kSnapKeys[] = {
    {"C", "C", 0.0f},   {"C#", "C#", 1.0f}, {"D", "D", 2.0f},    {"D#", "D#", 3.0f},
    {"E", "E", 4.0f},   {"F", "F", 5.0f},   {"F#", "F#", 6.0f},  {"G", "G", 7.0f},
    {"G#", "G#", 8.0f}, {"A", "A", 9.0f},   {"A#", "A#", 10.0f}, {"B", "B", 11.0f},
};
// Tables and code refer to a scale by its number, so a new one needs an unused value. Renumbering
// would change what the default 5, minor pentatonic, selects.
inline constexpr ParamChoice kSnapScales[] = {
    {"major", "Major", 0.0f},           {"minor", "Minor", 1.0f},
    {"pentatonic", "Pentatonic", 2.0f}, {"chromatic", "Chromatic", 3.0f},
    {"one-note", "One Note", 4.0f},     {"minor-pentatonic", "Minor Pentatonic", 5.0f},
};
inline constexpr ParamChoice kSnapHarmonies[] = {
    {"off", "Off", 0.0f},
    {"third", "Third", 1.0f},
    {"fifth", "Fifth", 2.0f},
};
// Speed holds a time in milliseconds, so its default 0 is the shortest time, not the lowest speed.
// Melody cannot go below 1 and starts at 2, the middle of its range.
inline constexpr auto kPitchSnapParams = param_list<PitchSnapParam>({
    {PitchSnapParam::Key, choice_param("key", "Key", kSnapKeys), 9.0f},
    {PitchSnapParam::Scale, choice_param("scale", "Scale", kSnapScales), 5.0f},
    {PitchSnapParam::Speed,
     range_param("speed", "Snap", {0.0f, 200.0f, 5.0f, 0.0f, 200.0f}, ParamUnit::Milliseconds),
     0.0f},
    {PitchSnapParam::Amount, percent_param("amount", "Amount"), 1.0f},
    {PitchSnapParam::Wobble, percent_param("wobble", "Wobble"), 0.3f},
    {PitchSnapParam::Melody,
     range_param("melody", "Melody", {1.0f, 3.0f, 0.1f, 1.0f, 3.0f}, ParamUnit::Ratio), 2.0f},
    {PitchSnapParam::Harmony, choice_param("harmony", "Harmony", kSnapHarmonies), 0.0f},
});
static_assert(kPitchSnapParams.rows_in_order,
              "every row of kPitchSnapParams must sit at its PitchSnapParam's position");

// --- Room ---

enum class RoomParam : std::uint16_t { Space, Mix };

inline constexpr ParamChoice kRoomSpaces[] = {
    {"cave", "Cave", 0.0f},
    {"stadium", "Stadium", 1.0f},
    {"cathedral", "Cathedral", 2.0f},
    {"bathroom", "Bathroom", 3.0f},
};
// Mix is labelled Echo on screen. The label can change freely, but with a different key, stored
// values would count as missing and give 0.45.
inline constexpr auto kRoomParams = param_list<RoomParam>({
    {RoomParam::Space, choice_param("space", "Space", kRoomSpaces), 0.0f},
    {RoomParam::Mix, percent_param("mix", "Echo"), 0.45f},
});
static_assert(kRoomParams.rows_in_order,
              "every row of kRoomParams must sit at its RoomParam's position");

}  // namespace qm::domain
