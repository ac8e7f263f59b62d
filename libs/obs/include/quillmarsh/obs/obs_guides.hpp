#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The manual set-up guides of the go-live screen: for each operating system and streaming app,
// the steps in order, what the combination needs and whether it can capture one app at all.
//
//     const ObsGuide guide = obs_guide_steps(ObsGuideOs::Windows, ObsGuideApp::ObsStudio);
//     guide.steps.front().title;  // "Keep QuillMarsh running"
namespace qm::obs {

enum class ObsGuideOs : std::uint8_t { Windows = 0, MacOs = 1 };
enum class ObsGuideApp : std::uint8_t { ObsStudio = 0, StreamlabsDesktop = 1 };

struct GuideStep {
    std::string_view title{};
    std::string_view body{};
    friend bool operator==(const GuideStep&, const GuideStep&) = default;
};

struct ObsGuide {
    std::vector<GuideStep> steps{};
    std::string_view requirement{};
    // False only for Streamlabs Desktop on macOS, which has no steps.
    bool supported = true;
    friend bool operator==(const ObsGuide&, const ObsGuide&) = default;
};

ObsGuide obs_guide_steps(ObsGuideOs os, ObsGuideApp app);

}  // namespace qm::obs
