/*
 * Converts between id texts and effect kinds and fetches a kind's details from the catalogue. Text
 * that matches no known id becomes a custom effect that keeps it, so from_id rejects nothing and
 * as_str returns the same text.
 */
#include "catalogue.hpp"

namespace qm::domain {

EffectId EffectId::custom(std::string text) noexcept {
    EffectId id(Custom);
    id.custom_ = std::move(text);
    return id;
}

EffectId EffectId::from_id(std::string_view id) {
    for (const Kind kind : ALL) {
        // The match is exact, including case: "baby" gives the known kind, "Baby" a custom effect.
        if (catalogue::texts(kind).id == id) {
            return kind;
        }
    }
    return custom(std::string(id));
}

std::string_view EffectId::as_str() const noexcept {
    return is_custom() ? std::string_view(custom_) : catalogue::texts(kind_).id;
}

std::string_view EffectId::display_name() const noexcept {
    // Custom effects have no catalogue name, so callers get an empty view and must choose their
    // own fallback, as effect_display_name does.
    return is_custom() ? std::string_view() : catalogue::texts(kind_).name;
}

std::string_view EffectId::blurb() const noexcept {
    return is_custom() ? std::string_view() : catalogue::texts(kind_).blurb;
}

std::span<const ParamSpec> EffectId::param_specs() const noexcept {
    return catalogue::specs_of(kind_);
}

const EffectInfo* EffectId::info() const noexcept {
    return catalogue::info_of(kind_);
}

std::string effect_display_name(std::optional<NamedEffect> effect) {
    if (!effect) {
        return "Dry Mic";
    }
    // A title that is not empty takes precedence over the kind's own name.
    if (!effect->title.empty()) {
        return std::string(effect->title);
    }
    // A known kind's display name, or the custom id text (display_name is empty for those).
    return std::string(effect->effect.is_custom() ? effect->effect.as_str()
                                                  : effect->effect.display_name());
}

}  // namespace qm::domain
