#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <quillmarsh/desktop-core/core_state.hpp>

#include "main_window/view_parts.hpp"

// The header at the top of every page: title and tagline sticker, the breadcrumb trail, the
// microphone card (level meter and mute toggle) and the identity card (avatar, name, LIVE tag,
// connection state).
namespace qm::screens::detail {

struct PageTitle {
    std::string_view title;
    std::optional<std::string_view> tagline;
};
PageTitle page_title(core::Page page);

// Segments the meter lights for a level: the share of -60..0 dB of `count`, rounded; NaN and
// anything at or below -60 light none.
std::uint32_t lit_segments(float level_db, std::uint32_t count);

// The level the meter shows: the smoothed meter, -60 dB before the first measurement.
float meter_level_db(const ViewData& data);
float meter_level_db(const motion::MotionState& motion);

std::string_view connection_name(RealtimeLink link);

// "Avatar " + the display name, "Avatar" while the profile is on its way, else
// "Profile not loaded".
std::string avatar_label(const core::CoreState& core);

El header_view(const core::CoreState& core, const ViewData& data, bool narrow);

}  // namespace qm::screens::detail
