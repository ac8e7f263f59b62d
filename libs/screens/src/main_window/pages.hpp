#pragma once

#include <cstdint>
#include <string>

#include <quillmarsh/desktop-core/core_state.hpp>

#include "main_window/view_parts.hpp"

// The pages behind the sidebar: the dispatch on the current page and the pages of the main
// window itself (effects page with its notices and channel cards, stream overlay, help,
// extension install page).
namespace qm::screens::detail {

El page_content(const core::CoreState& core, const ViewData& data, float content_width,
                bool narrow);

El effects_page(const core::CoreState& core, const ViewData& data, float content_width,
                bool narrow);
El stream_overlay_page();
El help_page();
El extension_page(const core::CoreState& core, const ViewData& data);

// The viewer voting card and the vote cooldown card, side by side.
El channel_cards(const core::CoreState& core, bool narrow);

// The countdown sticker's text: the time left, rounded up to whole seconds, as m:ss followed
// by " till next buy".
std::string next_buy_text(std::int64_t duration_ms, float progress);

}  // namespace qm::screens::detail
