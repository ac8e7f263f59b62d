#pragma once

// The options of a drop-down choice, generic over what an option stands for.
//
//     PickOption<std::string>{.value = "robot", .label = "Robot", .detail = "Beep boop",
//                             .mascot = 10}

#include <cstdint>
#include <optional>
#include <string>

#include <quillmarsh/design-system/fonts.hpp>

namespace qm::screens {

template <typename T>
struct PickOption {
    T value;
    std::string label;
    // A second line under the label.
    std::optional<std::string> detail{};
    std::optional<ds::Icon> icon{};
    // A mascot kind shown before the texts.
    std::optional<std::uint8_t> mascot{};
};

}  // namespace qm::screens
