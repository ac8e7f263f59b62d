#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/motion/notices.hpp>

// What the motion state reads of the core beyond its plain fields. The last three are the core's
// view models (what plays, its LIVE tag, the Effects page's notices); the core does not offer them
// yet, so they are read here from the core's fields exactly as the core defines them, and give way
// to the core's own once it does.
namespace qm::motion::detail {

// The effect the main output plays now (the playback's selection); none for the dry voice.
std::optional<std::string> playing_effect(const core::CoreState& core);

// The time left of the effect playing for a limited time: its play countdown's duration times
// what is left of its progress (clamped to 0..1), rounded half away from zero, saturated; 0
// without a countdown.
std::int64_t pick_time_left_ms(const core::CoreState& core, std::string_view id);

// The LIVE tag text of an effect's card: none unless it is the one playing; "LIVE" for a manual
// selection; "LIVE m:ss" (the time left rounded up to whole seconds) while a viewers' pick plays.
std::optional<std::string> live_tag_text(const core::CoreState& core, std::string_view id);

// The device notices, then one EffectFailed per library effect (ascending position, ties in
// library order) whose lane failed or whose asynchronous worker reported failure.
std::vector<DeviceNotice> effects_with_lane_problems(const core::CoreState& core);

// The extension page reports a failed install while the last activation answer was a failure.
bool extension_install_failed(const core::CoreState& core);

// The first library record with this id.
const api::VoiceEffectDto* find_record(const core::CoreState& core, std::string_view id);

}  // namespace qm::motion::detail
