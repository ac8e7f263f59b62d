#include "effects/view_parts.hpp"

#include <limits>

namespace qm::screens::effects {

std::string clock_text(std::int64_t ms) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::int64_t clamped = ms < 0 ? 0 : ms;
    const std::int64_t seconds = (clamped > kMax - 999 ? kMax : clamped + 999) / 1000;
    const std::int64_t s = seconds % 60;
    return std::to_string(seconds / 60) + (s < 10 ? ":0" : ":") + std::to_string(s);
}

std::uint8_t mascot_kind_of(std::string_view type_id) {
    const domain::EffectId kind = domain::EffectId::from_id(type_id);
    return kind.is_custom() ? std::uint8_t{15} : static_cast<std::uint8_t>(kind.kind());
}

}  // namespace qm::screens::effects
