/*
 * Keeps two mirrored maps between entry ids and lane ids, and a third map with each entry's last
 * specification. The lane and the specification are recorded by separate calls and neither needs
 * the other, so a lookup can find one without the other. The two lane maps are changed together on
 * adding and on forgetting, which keeps each the exact reverse of the other.
 */
#include "lane_book.hpp"

#include <cmath>
#include <span>
#include <utility>

#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/domain/param_spec.hpp>

namespace qm::audio {

engine::LaneId LaneBook::lane_for_effect(std::string_view effect) {
    if (auto found = lane_ids_.find(effect); found != lane_ids_.end()) {
        return found->second;
    }
    // The counter never steps back, so forgetting lane 0 and asking again gives lane 1 or higher.
    const engine::LaneId lane{next_lane_id_++};
    lane_ids_.emplace(std::string(effect), lane);
    lane_effects_.emplace(lane, std::string(effect));
    return lane;
}

std::optional<engine::LaneId> LaneBook::find_lane(std::string_view effect) const {
    if (auto found = lane_ids_.find(effect); found != lane_ids_.end()) {
        return found->second;
    }
    return std::nullopt;
}

// The pointer leads into the map and holds until that entry is forgotten.
const std::string* LaneBook::effect_of(engine::LaneId lane) const {
    auto found = lane_effects_.find(lane);
    return found == lane_effects_.end() ? nullptr : &found->second;
}

std::optional<engine::LaneId> LaneBook::forget_effect(std::string_view effect) {
    auto found = lane_ids_.find(effect);
    if (found == lane_ids_.end()) {
        return std::nullopt;
    }
    // Copied out first, because the erase below invalidates the iterator.
    const engine::LaneId lane = found->second;
    lane_ids_.erase(found);
    lane_effects_.erase(lane);
    if (auto spec = lane_specs_.find(effect); spec != lane_specs_.end()) {
        lane_specs_.erase(spec);
    }
    return lane;
}

void LaneBook::store_lane_spec(std::string_view effect, std::string kind, JsonValue params) {
    StoredLaneSpec spec{std::move(kind), std::move(params)};
    if (auto found = lane_specs_.find(effect); found != lane_specs_.end()) {
        found->second = std::move(spec);
        return;
    }
    lane_specs_.emplace(std::string(effect), std::move(spec));
}

const StoredLaneSpec* LaneBook::stored_spec(std::string_view effect) const {
    auto found = lane_specs_.find(effect);
    return found == lane_specs_.end() ? nullptr : &found->second;
}

std::optional<JsonValue> LaneBook::set_stored_param(std::string_view effect, std::uint16_t index,
                                                    float value) {
    auto found = lane_specs_.find(effect);
    if (found == lane_specs_.end()) {
        return std::nullopt;
    }
    StoredLaneSpec& spec = found->second;
    // Custom types have no parameter list, so an index names nothing.
    const domain::EffectId kind = domain::EffectId::from_id(spec.kind);
    const std::span<const domain::ParamSpec> params = kind.param_specs();
    if (index >= params.size()) {
        return std::nullopt;
    }
    // Done only after the index is accepted, so a refused call leaves the parameters alone. It
    // also ensures that as_object() below has an object to return.
    if (!spec.params.is_object()) {
        spec.params = JsonValue(JsonObject{});
    }
    // JSON has no NaN or infinity, hence the null.
    spec.params.as_object()->insert_or_assign(
        std::string(params[index].key), std::isfinite(value) ? JsonValue(value) : JsonValue());
    return spec.params;
}

}  // namespace qm::audio
