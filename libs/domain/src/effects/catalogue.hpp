/*
 * Holds the texts of the known kinds and declares the lookups for their parameters. Texts are
 * found by using the kind as an array index, so the rows must follow the order of the enum.
 */
#pragma once

#include <array>
#include <span>
#include <string_view>

#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/domain/param_spec.hpp>

namespace qm::domain::catalogue {

// The id is what EffectId::from_id matches, so changing one turns ids already stored into custom
// effects. The name is for display and may differ: pitch-snap shows as Rap Star.
struct KindTexts {
    std::string_view id;
    std::string_view name;
    std::string_view blurb;
};

// Indexed by the tag of the known kinds.
inline constexpr std::array<KindTexts, 15> kKindTexts = {{
    {"high-pitch", "High Pitch", "Turn up the pitch for fun sounds"},
    {"low-pitch", "Low Pitch", "Make your voice sound dark and mysterious"},
    {"tremolo", "Tremolo", "Make your voice shake"},
    {"censor", "Censor", "Every word you say becomes a beep"},
    {"intergalactic", "Intergalactic", "Take your voice to another dimension"},
    {"crunch", "Crunch", "Get a gritty and distorted vocal effect"},
    {"wobble", "Wobble", "Bring some movement to your voice"},
    {"vintage", "Vintage", "Get that classic radio sound"},
    {"baby", "Baby", "Talk like a tiny toddler"},
    {"giant", "Giant", "Become a giant, a monster or a demon"},
    {"robot", "Robot", "Beep boop: a real synth robot"},
    {"radio", "Radio", "Over and out: walkie-talkie, radio or megaphone"},
    {"underwater", "Underwater", "Glub glub: talk from the bottom of the pool"},
    {"pitch-snap", "Rap Star", "Snap your voice to the notes"},
    {"room", "Room", "Put your voice in a cave, a stadium or a cathedral"},
}};

// The kind must be a known one, because the index is not checked and custom effects have no row;
// effect_id.cpp tests is_custom first.
constexpr const KindTexts& texts(EffectId::Kind kind) {
    return kKindTexts[static_cast<std::size_t>(kind)];
}

// The parameter tables (param_tables.cpp).
std::span<const ParamSpec> specs_of(EffectId::Kind kind) noexcept;
// Only Baby to Room have a record, so check the pointer before use.
const EffectInfo* info_of(EffectId::Kind kind) noexcept;

}  // namespace qm::domain::catalogue
