// The parameter lists of the fifteen kinds, in the order of the controls on screen (and, for
// Baby to Room, of the values in SpecParams).

#include "catalogue.hpp"

namespace qm::domain::catalogue {
namespace {

using Kind = EffectId::Kind;

constexpr ParamSpec range(std::string_view key, std::string_view label, RangeParam range,
                          ParamUnit unit, bool negate = false,
                          std::optional<OnlyWith> only_with = std::nullopt) {
    return ParamSpec{range, key, label, only_with, negate, false, unit};
}

// Every choice parameter rebuilds the effect when changed.
constexpr ParamSpec choice(std::string_view key, std::string_view label,
                           std::span<const ParamChoice> choices) {
    return ParamSpec{ChoiceParam{choices}, key, label, std::nullopt, false, true,
                     ParamUnit::Number};
}

constexpr bool kNegate = true;

// --- High and low pitch ---

constexpr ParamChoice kAlgorithms[] = {
    {"signalsmith", "Helium", 1.0f},
    {"natural", "Natural", 2.0f},
    {"tone-compat", "Classic", 0.0f},
};
constexpr std::string_view kNaturalOnly[] = {"natural"};
constexpr ParamSpec kFormant =
    range("formant", "Voice Size", {-12.0f, 12.0f, 0.5f, -12.0f, 12.0f}, ParamUnit::Semitones,
          kNegate, OnlyWith{"algorithm", kNaturalOnly});

constexpr ParamSpec kHighPitch[] = {
    range("pitch", "Pitch", {0.0f, 20.0f, 1.0f, 0.0f, 24.0f}, ParamUnit::Level),
    choice("algorithm", "Algorithm", kAlgorithms),
    kFormant,
};
constexpr ParamSpec kLowPitch[] = {
    range("pitch", "Pitch", {0.0f, 20.0f, 1.0f, -24.0f, 0.0f}, ParamUnit::Level, kNegate),
    choice("algorithm", "Algorithm", kAlgorithms),
    kFormant,
};

// --- The other typed kinds ---

constexpr ParamSpec kTremolo[] = {
    range("tremolo", "Rate", {0.1f, 30.0f, 0.1f, 0.1f, 30.0f}, ParamUnit::Hertz),
};
constexpr ParamSpec kCensor[] = {
    range("threshold", "Threshold", {0.0f, 1.0f, 0.001f, 0.0f, 1.0f}, ParamUnit::Decibels),
    range("volume", "Volume", {0.0f, 1.0f, 0.001f, 0.0f, 1.0f}, ParamUnit::Decibels),
};
constexpr ParamSpec kIntergalactic[] = {
    range("frequency", "Frequency Shift", {-1000.0f, 1000.0f, 1.0f, -1000.0f, 1000.0f},
          ParamUnit::Hertz),
};
constexpr ParamChoice kOversample[] = {
    {"none", "None", 1.0f},
    {"2x", "2x", 2.0f},
    {"4x", "4x", 4.0f},
};
constexpr ParamSpec kCrunch[] = {
    range("distortion", "Distortion", {0.0f, 1.0f, 0.01f, 0.0f, 100.0f}, ParamUnit::Percent),
    choice("oversample", "Oversample", kOversample),
};
constexpr ParamSpec kWobble[] = {
    range("frequency", "Wobblyness", {0.0f, 30.0f, 0.1f, 0.0f, 30.0f}, ParamUnit::Wobbles),
    range("depth", "Depth", {0.0f, 1.0f, 0.01f, 0.0f, 1.0f}, ParamUnit::Percent),
};
constexpr ParamSpec kVintage[] = {
    range("frequency", "Frequency", {200.0f, 4000.0f, 1.0f, 20.0f, 20000.0f}, ParamUnit::Hertz),
};

// A 0..1 control shown in percent, the most common parameter shape.
constexpr ParamSpec percent(std::string_view key, std::string_view label,
                            std::optional<OnlyWith> only_with = std::nullopt) {
    return range(key, label, {0.0f, 1.0f, 0.01f, 0.0f, 1.0f}, ParamUnit::Percent, false, only_with);
}

// --- Baby ---

constexpr ParamChoice kBabyStyles[] = {
    {"child", "Child", 0.0f},
    {"classic", "Classic", 1.0f},
};
constexpr ParamSpec kBaby[] = {
    range("pitch", "Pitch", {250.0f, 600.0f, 5.0f, 250.0f, 600.0f}, ParamUnit::Hertz),
    range("size", "Voice Size", {1.0f, 2.0f, 0.05f, 1.0f, 2.0f}, ParamUnit::Ratio),
    range("expression", "Expression", {0.5f, 2.0f, 0.05f, 0.5f, 2.0f}, ParamUnit::Ratio),
    range("breath", "Breath", {0.0f, 0.5f, 0.01f, 0.0f, 0.5f}, ParamUnit::Percent),
    choice("style", "Style", kBabyStyles),
};
constexpr float kBabyDefaults[] = {470.0f, 1.6f, 1.45f, 0.2f, 1.0f};

// --- Giant ---

constexpr ParamChoice kGiantCharacters[] = {
    {"giant", "Giant", 0.0f},
    {"monster", "Monster", 1.0f},
    {"demon", "Demon", 2.0f},
};
constexpr ParamSpec kGiant[] = {
    choice("character", "Character", kGiantCharacters),
    range("size", "Size", {3.0f, 12.0f, 0.5f, -12.0f, -3.0f}, ParamUnit::Semitones, kNegate),
    percent("grit", "Grit"),
};
constexpr float kGiantDefaults[] = {0.0f, -6.0f, 0.1f};

// --- Robot ---

constexpr ParamChoice kRobotChords[] = {
    {"single", "Single", 0.0f},
    {"fifth", "Fifth", 1.0f},
    {"octave", "Octave", 2.0f},
    {"minor", "Minor", 3.0f},
};
constexpr ParamSpec kRobot[] = {
    range("note", "Note", {55.0f, 440.0f, 1.0f, 55.0f, 440.0f}, ParamUnit::Hertz),
    choice("chord", "Chord", kRobotChords),
    percent("mix", "Robot"),
};
constexpr float kRobotDefaults[] = {110.0f, 0.0f, 1.0f};

// --- Radio ---

constexpr ParamChoice kRadioModes[] = {
    {"walkie", "Walkie-Talkie", 0.0f},
    {"radio", "Radio", 1.0f},
    {"megaphone", "Megaphone", 2.0f},
};
constexpr std::string_view kWalkieOrRadio[] = {"walkie", "radio"};
constexpr std::string_view kWalkieOnly[] = {"walkie"};
constexpr std::string_view kMegaphoneOnly[] = {"megaphone"};
constexpr ParamSpec kRadio[] = {
    choice("mode", "Mode", kRadioModes),
    percent("static", "Static", OnlyWith{"mode", kWalkieOrRadio}),
    percent("squelch", "Squelch", OnlyWith{"mode", kWalkieOnly}),
    percent("threshold", "Threshold", OnlyWith{"mode", kWalkieOnly}),
    percent("feedback", "Feedback", OnlyWith{"mode", kMegaphoneOnly}),
};
constexpr float kRadioDefaults[] = {0.0f, 0.5f, 0.7f, 0.4f, 0.4f};

// --- Underwater ---

constexpr ParamSpec kUnderwater[] = {
    percent("depth", "Depth"),
    percent("bubbles", "Bubbles"),
    percent("gurgle", "Gurgle"),
};
constexpr float kUnderwaterDefaults[] = {0.6f, 0.5f, 0.5f};

// --- Pitch snap ---

constexpr ParamChoice kSnapKeys[] = {
    {"C", "C", 0.0f},   {"C#", "C#", 1.0f}, {"D", "D", 2.0f},    {"D#", "D#", 3.0f},
    {"E", "E", 4.0f},   {"F", "F", 5.0f},   {"F#", "F#", 6.0f},  {"G", "G", 7.0f},
    {"G#", "G#", 8.0f}, {"A", "A", 9.0f},   {"A#", "A#", 10.0f}, {"B", "B", 11.0f},
};
constexpr ParamChoice kSnapScales[] = {
    {"major", "Major", 0.0f},           {"minor", "Minor", 1.0f},
    {"pentatonic", "Pentatonic", 2.0f}, {"chromatic", "Chromatic", 3.0f},
    {"one-note", "One Note", 4.0f},     {"minor-pentatonic", "Minor Pentatonic", 5.0f},
};
constexpr ParamChoice kSnapHarmonies[] = {
    {"off", "Off", 0.0f},
    {"third", "Third", 1.0f},
    {"fifth", "Fifth", 2.0f},
};
constexpr ParamSpec kPitchSnap[] = {
    choice("key", "Key", kSnapKeys),
    choice("scale", "Scale", kSnapScales),
    range("speed", "Snap", {0.0f, 200.0f, 5.0f, 0.0f, 200.0f}, ParamUnit::Milliseconds),
    percent("amount", "Amount"),
    percent("wobble", "Wobble"),
    range("melody", "Melody", {1.0f, 3.0f, 0.1f, 1.0f, 3.0f}, ParamUnit::Ratio),
    choice("harmony", "Harmony", kSnapHarmonies),
};
constexpr float kPitchSnapDefaults[] = {9.0f, 5.0f, 0.0f, 1.0f, 0.3f, 2.0f, 0.0f};

// --- Room ---

constexpr ParamChoice kRoomSpaces[] = {
    {"cave", "Cave", 0.0f},
    {"stadium", "Stadium", 1.0f},
    {"cathedral", "Cathedral", 2.0f},
    {"bathroom", "Bathroom", 3.0f},
};
constexpr ParamSpec kRoom[] = {
    choice("space", "Space", kRoomSpaces),
    percent("mix", "Echo"),
};
constexpr float kRoomDefaults[] = {0.0f, 0.45f};

// --- Catalogue records of Baby to Room, in tag order ---

constexpr EffectInfo info(Kind kind, std::span<const ParamSpec> params,
                          std::span<const float> defaults) {
    return EffectInfo{texts(kind).name, texts(kind).blurb, params, defaults};
}

constexpr EffectInfo kInfos[] = {
    info(Kind::Baby, kBaby, kBabyDefaults),
    info(Kind::Giant, kGiant, kGiantDefaults),
    info(Kind::Robot, kRobot, kRobotDefaults),
    info(Kind::Radio, kRadio, kRadioDefaults),
    info(Kind::Underwater, kUnderwater, kUnderwaterDefaults),
    info(Kind::PitchSnap, kPitchSnap, kPitchSnapDefaults),
    info(Kind::Room, kRoom, kRoomDefaults),
};

constexpr bool tables_are_sound() {
    for (const EffectInfo& record : kInfos) {
        if (record.params.size() != record.defaults.size()) {
            return false;
        }
    }
    return true;
}
static_assert(tables_are_sound(), "every parameter of a catalogue record needs a default");

}  // namespace

std::span<const ParamSpec> specs_of(Kind kind) noexcept {
    switch (kind) {
        case Kind::HighPitch:
            return kHighPitch;
        case Kind::LowPitch:
            return kLowPitch;
        case Kind::Tremolo:
            return kTremolo;
        case Kind::Censor:
            return kCensor;
        case Kind::Intergalactic:
            return kIntergalactic;
        case Kind::Crunch:
            return kCrunch;
        case Kind::Wobble:
            return kWobble;
        case Kind::Vintage:
            return kVintage;
        case Kind::Custom:
            return {};
        default:
            return info_of(kind)->params;
    }
}

const EffectInfo* info_of(Kind kind) noexcept {
    if (kind < Kind::Baby || kind > Kind::Room) {
        return nullptr;
    }
    return &kInfos[static_cast<std::size_t>(kind) - static_cast<std::size_t>(Kind::Baby)];
}

}  // namespace qm::domain::catalogue
