#pragma once

#include <string_view>
#include <vector>

#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::domain {

// One card of the "new effect" list: a plain kind or a named preset of a kind.
struct EffectTypeChoice {
    EffectId effect;
    std::string_view key;          // unique within the list
    std::string_view label;        // empty for a plain kind (the kind's display name is shown)
    std::string_view description;  // empty for a plain kind (the kind's blurb is shown)
    JsonValue (*settings)();       // a fresh settings object on every call
    bool offered = false;          // shown as a card
};

// The fixed list of 32 choices: the presets of Baby to Room, then the four pitch presets, then
// the eight typed kinds plain.
std::vector<EffectTypeChoice> effect_type_choices();

}  // namespace qm::domain
