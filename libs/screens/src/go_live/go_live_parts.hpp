#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/motion/motion_state.hpp>

#include "main_window/view_parts.hpp"

// The pieces the go-live page is built from: its choice tracks, small rows and cards, and the
// texts of the result panel that tests read on their own.
namespace qm::screens::detail {

// One option of a choice track.
struct ChoiceOption {
    std::string label;
    std::uint8_t value = 0;
    std::optional<ds::Icon> icon{};
    Msg message;
};

// A segmented picker: the options side by side in a soft neutral track whose widget id is
// "a11y:" + `name`; the option whose value is `selected` is raised.
El choice_track(std::string name, std::vector<ChoiceOption> options, std::uint8_t selected);

// The icon at 18 px beside a text in the item-title look.
El icon_heading(ds::Icon icon, std::string text);

// The busy spinner beside a text in the lead look.
El busy_row(std::string text);

// The page's looks.
Quiet heading_text(std::string text);
Quiet lead_text(std::string text);
Quiet item_title_text(std::string text);
Quiet note_text(std::string text);

// A card of the page: an outlined neutral card filling the width.
El page_card(El content);

// The automatic set-up card with its form, button, result panels and progress line.
El setup_card(const core::CoreState& core, const motion::MotionState& motion);

// The manual guide for the chosen system and app, with "I'm Set Up" or the done badge.
El guide_card(const core::CoreState& core);

// Where the capture source ended up, as the result panel says it.
std::string source_outcome_text(const core::ObsSetupOutcome& outcome);

}  // namespace qm::screens::detail
