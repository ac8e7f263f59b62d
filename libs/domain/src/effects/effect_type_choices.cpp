/*
 * Lists the effect types that can be chosen, each with its kind, an identifying word, a title, a
 * description, a function that makes its settings, and a flag. The table holds functions and not
 * finished JSON, so settings are built when an entry's function is called. Presets that share a
 * shape go through a helper ending in _with, which fixes the common members and takes the
 * differing ones as arguments. Entries for a kind's plain settings use defaults_of.
 */
#include <cstdint>

#include <quillmarsh/domain/effect_settings.hpp>
#include <quillmarsh/domain/effect_type_choices.hpp>

namespace qm::domain {
namespace {

using Kind = EffectId::Kind;

// JSON integers made out of line: inlined, JsonValue's integer constructor trips a false
// maybe-uninitialized warning of g++ 12 in the long member lists below.
[[gnu::noinline]] JsonValue integer(std::int64_t value) {
    return JsonValue(value);
}

// The kind is a template argument so that each instance is a function without parameters, the same
// shape as toddler or the lambdas in the table.
template <Kind K>
JsonValue defaults_of() {
    return default_settings_json(K);
}

// Presets of the catalogue kinds: every member is written out, integers as integers.

JsonValue toddler() {
    // Choice members such as the style hold the choice's key. When the settings are read, a key
    // that is not in the parameter list silently falls back to the default, and a number outside
    // its range is clamped, so a typing error here gives a different sound and no error.
    return JsonObject{{"pitch", integer(330)},
                      {"size", 1.55},
                      {"expression", 1.8},
                      {"breath", 0.1},
                      {"style", "child"}};
}
// The expression is integer(2) and not 2.0, matching how number_member stores whole numbers.
JsonValue cartoon_kid() {
    return JsonObject{{"pitch", integer(470)},
                      {"size", 1.7},
                      {"expression", integer(2)},
                      {"breath", 0.15},
                      {"style", "child"}};
}

// The three giant presets share a size of -6 and differ in character and grit, from 0.1 for the
// giant to 0.6 for the demon.
JsonValue giant_with(const char* character, double grit) {
    return JsonObject{{"character", character}, {"size", integer(-6)}, {"grit", grit}};
}

// Both robot presets sing on note 110 with a mix of 1; only the chord changes.
JsonValue robot_with(const char* chord) {
    return JsonObject{{"note", integer(110)}, {"chord", chord}, {"mix", integer(1)}};
}

// The static level is a JsonValue because it is a fraction in two presets and a whole number in
// the third: 0.5 and 0.4 stay floating point, while the megaphone passes integer(0). A double
// parameter would lose that difference.
JsonValue radio_with(const char* mode, JsonValue static_level, double feedback) {
    return JsonObject{{"mode", mode},
                      {"static", std::move(static_level)},
                      {"squelch", 0.7},
                      {"threshold", 0.4},
                      {"feedback", feedback}};
}

JsonValue underwater() {
    return JsonObject{{"depth", 0.6}, {"bubbles", 0.5}, {"gurgle", 0.5}};
}

// Speed, wobble and melody are JsonValue for the same reason as the static level in radio_with:
// the wobble is 0.3 for one preset and integer(0) for another. The amount is 1 in all of them.
JsonValue snap_with(const char* key, const char* scale, JsonValue speed, JsonValue wobble,
                    JsonValue melody, const char* harmony) {
    return JsonObject{{"key", key},
                      {"scale", scale},
                      {"speed", std::move(speed)},
                      {"amount", integer(1)},
                      {"wobble", std::move(wobble)},
                      {"melody", std::move(melody)},
                      {"harmony", harmony}};
}

// The mix can be a plain double because each room passes a fraction, between 0.35 and 0.45.
JsonValue room_with(const char* space, double mix) {
    return JsonObject{{"space", space}, {"mix", mix}};
}

// Leaves the formant out, so reading the settings takes the formant default of the kind's list.
// With 10 or -10 and "signalsmith" the result equals default_settings_json for the high or low
// pitch kind.
JsonValue pitch_with(int pitch, const char* algorithm) {
    return JsonObject{{"pitch", integer(pitch)}, {"algorithm", algorithm}};
}
// This overload writes the formant explicitly, as the two "natural" presets need a value of their
// own: 3 with a pitch of 10, and -2 with a pitch of -7.
JsonValue pitch_with(int pitch, const char* algorithm, int formant) {
    return JsonObject{
        {"pitch", integer(pitch)}, {"algorithm", algorithm}, {"formant", integer(formant)}};
}

}  // namespace

// Builds a new vector on each call, in the order written here. Several entries share a kind, so
// the kind alone does not identify one; the second member does, and it must stay unique. Custom
// has no entry. The last eight entries leave title and description empty and use the kind's
// default settings.
std::vector<EffectTypeChoice> effect_type_choices() {
    return {
        {Kind::Baby, "baby", "Baby", "Talk like a tiny toddler", defaults_of<Kind::Baby>, true},
        {Kind::Baby, "toddler", "Toddler", "A chatty little kid", toddler, true},
        {Kind::Baby, "cartoon-kid", "Cartoon Kid", "Super cute and sing-song", cartoon_kid, false},
        {Kind::Giant, "giant", "Giant", "A huge, booming giant with a voice an octave deep",
         [] { return giant_with("giant", 0.1); }, true},
        {Kind::Giant, "monster", "Monster", "A rough, growling monster from under the bed",
         [] { return giant_with("monster", 0.4); }, true},
        {Kind::Giant, "demon", "Demon", "A gritty demon with a rumbling growl underneath",
         [] { return giant_with("demon", 0.6); }, false},
        {Kind::Robot, "robot", "Robot", "A clean synth robot singing every word on one note",
         [] { return robot_with("single"); }, true},
        {Kind::Robot, "robot-chord", "Robot Chord", "A synth-pop robot singing in fifths",
         [] { return robot_with("fifth"); }, true},
        {Kind::Radio, "walkie", "Walkie-Talkie",
         "Keys up when you talk, cuts off with a squelch when you stop",
         [] { return radio_with("walkie", 0.5, 0.4); }, true},
        {Kind::Radio, "radio-am", "AM Radio",
         "A warm, fading voice from an old broadcast radio, with static",
         [] { return radio_with("radio", 0.4, 0.4); }, true},
        {Kind::Radio, "megaphone", "Megaphone",
         "A loud, blown-out bullhorn right next to you on the street",
         [] { return radio_with("megaphone", integer(0), 0.8); }, true},
        {Kind::Underwater, "underwater", "Underwater",
         "Glub glub, with bubbles on every word and after every sentence", underwater, true},
        {Kind::PitchSnap, "rap-star", "Rap Star",
         "Hard-snapped, sung rap vocals in A minor pentatonic",
         [] { return snap_with("A", "minor-pentatonic", integer(0), 0.3, integer(2), "off"); },
         true},
        {Kind::PitchSnap, "pop-star", "Pop Star",
         "Smoothly tuned pop vocals in C major with a harmony",
         [] { return snap_with("C", "major", integer(20), 0.5, 1.4, "third"); }, true},
        {Kind::PitchSnap, "monotone", "Monotone", "Every word on one note, like a robot",
         [] { return snap_with("A", "one-note", integer(0), integer(0), integer(1), "off"); },
         true},
        {Kind::PitchSnap, "hype-hook", "Hype Hook",
         "Over-the-top sung hook with big jumps and a harmony",
         [] {
             // The strongest of the snap presets: its wobble of 1 and melody of 3 are the highest
             // values passed to snap_with in this table.
             return snap_with("A", "minor-pentatonic", integer(0), integer(1), integer(3), "third");
         },
         true},
        {Kind::Room, "cave", "Cave", "Deep in a dark cave, with fluttering echoes off the rock",
         [] { return room_with("cave", 0.45); }, true},
        {Kind::Room, "stadium-announcer", "Stadium Announcer",
         "Your voice on the stadium PA, bouncing off the stands",
         [] { return room_with("stadium", 0.4); }, true},
        {Kind::Room, "cathedral", "Cathedral",
         "A huge stone hall where every word rings for seconds",
         [] { return room_with("cathedral", 0.45); }, true},
        {Kind::Room, "bathroom", "Bathroom", "Singing in the shower: short, bright and tiled",
         [] { return room_with("bathroom", 0.35); }, true},
        {Kind::HighPitch, "helium", "Helium", "A squeaky, high helium voice",
         [] { return pitch_with(10, "signalsmith"); }, true},
        {Kind::HighPitch, "high-natural", "High Pitch", "A higher voice that still sounds like you",
         [] { return pitch_with(10, "natural", 3); }, true},
        {Kind::LowPitch, "boss", "Boss Voice", "A deep, dark boss voice",
         [] { return pitch_with(-10, "signalsmith"); }, true},
        {Kind::LowPitch, "low-natural", "Low Pitch", "A lower voice that still sounds like you",
         [] { return pitch_with(-7, "natural", -2); }, true},
        {Kind::HighPitch, "high-pitch", "", "", defaults_of<Kind::HighPitch>, false},
        {Kind::LowPitch, "low-pitch", "", "", defaults_of<Kind::LowPitch>, false},
        {Kind::Censor, "censor", "", "", defaults_of<Kind::Censor>, true},
        {Kind::Intergalactic, "intergalactic", "", "", defaults_of<Kind::Intergalactic>, true},
        {Kind::Crunch, "crunch", "", "", defaults_of<Kind::Crunch>, true},
        {Kind::Wobble, "wobble", "", "", defaults_of<Kind::Wobble>, true},
        {Kind::Vintage, "vintage", "", "", defaults_of<Kind::Vintage>, true},
        {Kind::Tremolo, "tremolo", "", "", defaults_of<Kind::Tremolo>, true},
    };
}

}  // namespace qm::domain
