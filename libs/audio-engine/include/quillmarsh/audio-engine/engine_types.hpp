#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm::engine {

// A lane's identifier, chosen by the application side.
struct LaneId {
    std::uint32_t value = 0;

    constexpr auto operator<=>(const LaneId&) const = default;

    // Debug form, the type name and the number: "LaneId(7)".
    std::string to_string() const { return "LaneId(" + std::to_string(value) + ")"; }
};

// A loaded sound: mono samples at the device rate, shared between the sound table and the voices
// that play it. The audio thread only takes and gives up references; the last one is always
// released off it.
using SoundSamples = std::shared_ptr<const std::vector<float>>;

}  // namespace qm::engine

template <>
struct std::hash<qm::engine::LaneId> {
    std::size_t operator()(qm::engine::LaneId lane) const noexcept {
        return std::hash<std::uint32_t>{}(lane.value);
    }
};
