// The library page, search, the add menu and the editor's choices as the effects screens show
// them.
#include <algorithm>
#include <cmath>

#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/desktop-core/effect_editing.hpp>
#include <quillmarsh/desktop-core/effect_view_models.hpp>
#include <quillmarsh/desktop-core/library.hpp>
#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/domain/effect_type_choices.hpp>
#include <quillmarsh/domain/new_effect.hpp>

namespace qm::core {
namespace {

// The search as it is compared: trimmed and lower-cased once per page.
bool matches_prepared(const api::VoiceEffectDto& effect, std::string_view needle) {
    // The needle must already be trimmed and lower-cased, since this lowers just the title and the
    // type name. An empty needle matches whatever the effect is.
    if (needle.empty()) {
        return true;
    }
    if (to_lower(effect.title).find(needle) != std::string::npos) {
        return true;
    }
    // A search also finds an effect by the display name of its type, so a renamed effect still
    // turns up under its type. An empty display name is skipped.
    const std::string_view name = domain::EffectId::from_id(effect.type).display_name();
    return !name.empty() && to_lower(name).find(needle) != std::string::npos;
}

library_item::Effect item_of(const api::VoiceEffectDto& effect) {
    return library_item::Effect{.effect_id = effect.id,
                                .type = domain::EffectId::from_id(effect.type)};
}

// Null when nothing is being edited, no library is loaded, or the edited id is no longer listed.
// The pointer leads into state.library, so it must not be kept across a change to the library.
const api::VoiceEffectDto* edited_record(const CoreState& state) {
    if (!state.editing || !state.library) {
        return nullptr;
    }
    const auto it =
        std::find_if(state.library->begin(), state.library->end(),
                     [&](const api::VoiceEffectDto& e) { return e.id == state.editing->id; });
    return it == state.library->end() ? nullptr : &*it;
}

}  // namespace

// Splits the effects, in position order, into those in the extension and the rest, then builds the
// two lists from them. The counts are taken before the search filter, so typing a search changes
// neither them nor whether the search field is shown.
LibraryPage library_page_model(const std::vector<api::VoiceEffectDto>& effects,
                               std::string_view search) {
    std::vector<const api::VoiceEffectDto*> offered;
    std::vector<const api::VoiceEffectDto*> others;
    for (const api::VoiceEffectDto* effect : sorted_effects(effects)) {
        (in_extension(*effect) ? offered : others).push_back(effect);
    }
    LibraryPage page;
    page.extension_count = offered.size();
    page.library_count = others.size();
    page.search_shown = others.size() >= search_from_effects;
    // The limit covers the effects of both lists together.
    const bool can_add = effects.size() < max_library_effects;

    page.slots.reserve(extension_slot_count);
    for (const api::VoiceEffectDto* effect : offered) {
        page.slots.emplace_back(item_of(*effect));
    }
    // The sizes are unsigned, so with more effects offered than slots a plain subtraction would
    // wrap to a huge count. Surplus effects still appear in the slots list; nothing is cut off.
    const std::size_t free =
        offered.size() > extension_slot_count ? 0 : extension_slot_count - offered.size();
    if (offered.size() < extension_slot_count) {
        if (can_add) {
            page.slots.emplace_back(library_item::AddTile{});
            // The add tile takes up one free slot itself. With 6 slots and 4 effects, free is 2,
            // so the tile is followed by FreeSlots with count 1; with 5 effects the tile stands
            // alone.
            if (free - 1 != 0) {
                page.slots.emplace_back(library_item::FreeSlots{.count = free - 1});
            }
        } else {
            page.slots.emplace_back(library_item::FreeSlots{.count = free});
        }
    }

    // With the slots full, new effects land in the library, so the add tile moves there.
    if (offered.size() >= extension_slot_count && can_add) {
        page.library.emplace_back(library_item::AddTile{});
    }
    // A search text left over while the field is hidden is ignored, as the user could not see why
    // effects were missing. The add tile is placed before the filter and is not subject to it.
    const std::string needle =
        page.search_shown ? to_lower(trim_white_space(search)) : std::string();
    page.library.reserve(page.library.size() + others.size());
    for (const api::VoiceEffectDto* effect : others) {
        if (matches_prepared(*effect, needle)) {
            page.library.emplace_back(item_of(*effect));
        }
    }
    return page;
}

bool effect_matches_search(const api::VoiceEffectDto& effect, std::string_view search) {
    return matches_prepared(effect, to_lower(trim_white_space(search)));
}

// Cards fall back to the effect's own name and blurb where the choice has no label or description.
// The key is what create_effect_body takes to find the same choice again.
std::vector<EffectTypeCard> effect_type_cards() {
    std::vector<EffectTypeCard> cards;
    for (const domain::EffectTypeChoice& choice : domain::effect_type_choices()) {
        if (!choice.offered) {
            continue;
        }
        cards.push_back(EffectTypeCard{
            .effect_id = choice.effect,
            .key = choice.key,
            .name = choice.label.empty() ? choice.effect.display_name() : choice.label,
            .blurb = choice.description.empty() ? choice.effect.blurb() : choice.description,
        });
    }
    return cards;
}

// Looks the key up among the offered choices and gives nothing for an unknown key or one that is
// not offered. The body starts from the type's defaults, with the choice's settings and label
// written over them.
std::optional<JsonValue> create_effect_body(std::string_view key) {
    const std::vector<domain::EffectTypeChoice> choices = domain::effect_type_choices();
    const auto choice = std::find_if(choices.begin(), choices.end(),
                                     [&](const auto& c) { return c.offered && c.key == key; });
    if (choice == choices.end()) {
        return std::nullopt;
    }
    JsonValue body = domain::new_effect_json(choice->effect);
    // This points into body, so the writes below change the value that is returned.
    JsonObject* object = body.as_object();
    if (object == nullptr) {
        return body;
    }
    if (const auto settings = object->find("settings"); settings != object->end()) {
        if (JsonObject* target = settings->second.as_object()) {
            JsonValue preset = choice->settings();
            if (const JsonObject* values = preset.as_object()) {
                // The preset is merged, not swapped in: defaults {a: 1, b: 2} with preset {b: 5}
                // become {a: 1, b: 5}.
                for (const auto& [name, value] : *values) {
                    target->insert_or_assign(name, value);
                }
            }
        }
    }
    object->insert_or_assign("title", JsonValue(choice->label));
    return body;
}

// Numbers are places in the sorted list, starting at 1, not stored positions: effects at positions
// 3, 7 and 9 are numbered 1, 2 and 3.
std::vector<PositionChoice> effect_choice_labels(const std::vector<api::VoiceEffectDto>& effects) {
    std::vector<PositionChoice> choices;
    std::int32_t number = 0;
    for (const api::VoiceEffectDto* effect : sorted_effects(effects)) {
        ++number;
        const domain::EffectId type = domain::EffectId::from_id(effect->type);
        choices.push_back(PositionChoice{
            .label = std::to_string(number) + " \u2014 " +
                     domain::effect_display_name(
                         domain::NamedEffect{.title = effect->title, .effect = type}),
            .number = number,
        });
    }
    return choices;
}

// The index counts through the full spec list of the edited effect's type, the same numbering that
// settings_changes in lanes.cpp sends with SetParam.
std::optional<domain::ParamSpec> effect_param_spec(const CoreState& state, std::uint16_t index) {
    const api::VoiceEffectDto* record = edited_record(state);
    if (record == nullptr) {
        return std::nullopt;
    }
    const std::span<const domain::ParamSpec> specs =
        domain::EffectId::from_id(record->type).param_specs();
    if (index >= specs.size()) {
        return std::nullopt;
    }
    return specs[index];
}

JsonValue effect_settings_json(const api::VoiceEffectDto& effect) {
    return effect.settings ? *effect.settings : JsonValue(JsonObject{});
}

// Gives a meter just while a Censor effect is being edited and its threshold has both a value and
// a spec.
std::optional<CensorMeter> censor_meter(const CoreState& state) {
    const api::VoiceEffectDto* record = edited_record(state);
    if (record == nullptr) {
        return std::nullopt;
    }
    const domain::EffectId type = domain::EffectId::from_id(record->type);
    if (type.kind() != domain::EffectId::Censor) {
        return std::nullopt;
    }
    constexpr std::string_view threshold_key = "threshold";
    // The threshold comes from the editor's settings rather than the library record, so the meter
    // follows edits not yet saved. A record from edited_record implies that state.editing is set.
    const std::optional<float> stored =
        domain::EffectParams::from_json(type, state.editing->settings).get(threshold_key);
    const auto specs = type.param_specs();
    const auto spec = std::find_if(specs.begin(), specs.end(), [&](const domain::ParamSpec& s) {
        return s.key == threshold_key;
    });
    if (!stored || spec == specs.end()) {
        return std::nullopt;
    }
    CensorMeter meter;
    meter.threshold = spec->to_display(*stored);
    // A not-a-number level means there is no reading; then, as when muted, the meter keeps its
    // default level.
    if (!std::isnan(state.mic_level_db) && !state.mic_muted) {
        // Turns decibels into linear amplitude: -20 dB gives 0.1 and 0 dB gives 1. Positive
        // decibels would exceed 1 and are clamped.
        meter.level = std::clamp(std::pow(10.0f, state.mic_level_db / 20.0f), 0.0f, 1.0f);
    }
    meter.above = meter.level > meter.threshold;
    return meter;
}

}  // namespace qm::core
