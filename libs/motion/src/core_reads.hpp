#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/motion/notices.hpp>

// What the motion state reads of the core beyond its plain fields. These belong with the core's
// view models; they live here until the core offers them, and then give way to the core's own.
namespace qm::motion::detail {

// The effect the main output plays now; none for the dry voice.
std::optional<std::string> playing_effect(const core::CoreState& core);

// The LIVE tag text of an effect's card: "LIVE" while it is the one playing, none otherwise.
// (A timed activation's remaining time is not shown yet.)
std::optional<std::string> live_tag_text(const core::CoreState& core, std::string_view id);

// The device notices, then one LaneFailed per library effect (display order: ascending position,
// ties in library order) whose lane failed or whose worker reported failure.
std::vector<EffectsNotice> effects_page_notices(const core::CoreState& core);

// Whether the extension page has an install failure to report (the core keeps none yet).
bool extension_install_failed(const core::CoreState& core);

// The first library record with this id.
const api::VoiceEffectDto* find_record(const core::CoreState& core, std::string_view id);

}  // namespace qm::motion::detail
