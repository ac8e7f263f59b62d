#pragma once

#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::domain {

// The record sent to the web API when the streamer adds an effect: "type", an empty "title",
// "duration" 10000 ms, "cooldown" 30000 ms, "sku" null (free) and the kind's default "settings".
JsonValue new_effect_json(const EffectId& effect);

}  // namespace qm::domain
