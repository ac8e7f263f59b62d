#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include <quillmarsh/json/json_value.hpp>

// The Twitch side of the state: the profile picture's loading state, the two-step extension
// installation and the extension page's actions.
namespace qm::core {

namespace picture {

struct None {
    friend bool operator==(const None&, const None&) = default;
};
struct Loading {
    std::string url;
    friend bool operator==(const Loading&, const Loading&) = default;
};
struct Loaded {
    std::string url;
    friend bool operator==(const Loaded&, const Loaded&) = default;
};
struct Failed {
    std::string url;
    friend bool operator==(const Failed&, const Failed&) = default;
};

}  // namespace picture

// The picture itself stays with the shell; the core keeps which URL it is about.
using ProfilePictureState =
    std::variant<picture::None, picture::Loading, picture::Loaded, picture::Failed>;

namespace activation {

struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
};
// The first request (freeing the old slot) runs; `second_body` fills the chosen slot after it.
struct FirstStepSent {
    JsonValue second_body;
    friend bool operator==(const FirstStepSent&, const FirstStepSent&) = default;
};
struct FinalStepSent {
    friend bool operator==(const FinalStepSent&, const FinalStepSent&) = default;
};

}  // namespace activation

using ExtensionActivation =
    std::variant<activation::Idle, activation::FirstStepSent, activation::FinalStepSent>;

enum class ExtensionAnchor : std::uint8_t { Panel = 0, Component = 1 };

namespace extension_action {

struct Refresh {
    friend bool operator==(const Refresh&, const Refresh&) = default;
};
struct OpenDashboard {
    friend bool operator==(const OpenDashboard&, const OpenDashboard&) = default;
};
struct Install {
    std::string slot;
    ExtensionAnchor anchor = ExtensionAnchor::Panel;
    friend bool operator==(const Install&, const Install&) = default;
};

}  // namespace extension_action

using ExtensionAction = std::variant<extension_action::Refresh, extension_action::OpenDashboard,
                                     extension_action::Install>;

}  // namespace qm::core
