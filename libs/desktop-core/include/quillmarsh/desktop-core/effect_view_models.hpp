#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <quillmarsh/api-records/voice_effect_records.hpp>
#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/domain/param_spec.hpp>
#include <quillmarsh/json/json_value.hpp>

// What the effects screens show of the library and the editor, computed from the state. Pure
// functions: nothing here changes the state; each may run on every redraw.
//
//     const LibraryPage page = library_page_model(*state.library, state.search_text);
//     for (const LibraryItem& item : page.slots) { ... }
namespace qm::core {

// The search field shows, and filters, from this many effects outside the extension.
inline constexpr std::size_t search_from_effects = 7;

namespace library_item {

struct Effect {
    std::string effect_id;
    domain::EffectId type;
    friend bool operator==(const Effect&, const Effect&) = default;
};
// The tile that opens the add menu.
struct AddTile {
    friend bool operator==(const AddTile&, const AddTile&) = default;
};
// Empty extension slots shown as one placeholder.
struct FreeSlots {
    std::size_t count = 0;
    friend bool operator==(const FreeSlots&, const FreeSlots&) = default;
};

}  // namespace library_item

using LibraryItem =
    std::variant<library_item::Effect, library_item::AddTile, library_item::FreeSlots>;

// The library page: the extension's nine slots and the rest of the library, both in display
// order.
struct LibraryPage {
    std::vector<LibraryItem> slots;
    std::vector<LibraryItem> library;
    std::size_t extension_count = 0;
    std::size_t library_count = 0;
    bool search_shown = false;
    friend bool operator==(const LibraryPage&, const LibraryPage&) = default;
};

// One card of the add menu. The texts are the catalogue's own.
struct EffectTypeCard {
    domain::EffectId effect_id;
    std::string_view key;
    std::string_view name;
    std::string_view blurb;
    friend bool operator==(const EffectTypeCard&, const EffectTypeCard&) = default;
};

// One entry of the editor's position picker: "3 — Boss Voice" and the 1-based position.
struct PositionChoice {
    std::string label;
    std::int32_t number = 0;
    friend bool operator==(const PositionChoice&, const PositionChoice&) = default;
};

// The Censor editor's live meter: the microphone level against the threshold being edited, both
// on the slider's 0..1 display scale.
struct CensorMeter {
    float level = 0.0f;
    float threshold = 0.0f;
    bool above = false;
    friend bool operator==(const CensorMeter&, const CensorMeter&) = default;
};

LibraryPage library_page_model(const std::vector<api::VoiceEffectDto>& effects,
                               std::string_view search);

// The search text, trimmed and lower-cased, is found in the record's title or in its type's
// catalogue name; an empty search matches everything.
bool effect_matches_search(const api::VoiceEffectDto& effect, std::string_view search);

// The offered effect-type choices, in catalogue order.
std::vector<EffectTypeCard> effect_type_cards();

// The body of a new effect of the offered choice `key`: the type's defaults with the choice's
// preset values and its label as title. None for a key that is not offered.
std::optional<JsonValue> create_effect_body(std::string_view key);

std::vector<PositionChoice> effect_choice_labels(const std::vector<api::VoiceEffectDto>& effects);

// The parameter at `index` of the type of the effect being edited; none when nothing is edited,
// the effect left the library, or the type has no such parameter.
std::optional<domain::ParamSpec> effect_param_spec(const CoreState& state, std::uint16_t index);

// The record's settings; an absent value reads as an empty object.
JsonValue effect_settings_json(const api::VoiceEffectDto& effect);

// Only while a censor effect is being edited.
std::optional<CensorMeter> censor_meter(const CoreState& state);

}  // namespace qm::core
